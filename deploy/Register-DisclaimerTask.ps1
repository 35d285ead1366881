# Register-DisclaimerTask.ps1: run once as an administrator. Registers a scheduled task that
# runs Deploy-Disclaimer.ps1 at every user's logon, as that user (BUILTIN\Users, not elevated).
# -Disclaimer and -LogShare, when given, go into the task's command line (see
# Deploy-Disclaimer.ps1 for their defaults). -Force replaces a task registered before (its
# settings changed); -Unregister removes the task and registers nothing.
param(
    [string]$Script = (Join-Path $PSScriptRoot 'Deploy-Disclaimer.ps1'),
    [string]$Disclaimer,
    [string]$LogShare,
    [switch]$Force,
    [switch]$Unregister
)

$name = "Brimlox disclaimer"
if ($Unregister) {
    if (Get-ScheduledTask -TaskName $name -ErrorAction SilentlyContinue) {
        Unregister-ScheduledTask -TaskName $name -Confirm:$false
        Write-Output "Removed the task `"$name`""
    } else {
        Write-Output "No task `"$name`" to remove"
    }
    exit 0
}
$arguments = "-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -File `"$Script`""
if ($Disclaimer) { $arguments += " -Disclaimer `"$Disclaimer`"" }
if ($LogShare)   { $arguments += " -LogShare `"$LogShare`"" }
$action    = New-ScheduledTaskAction -Execute "powershell.exe" -Argument $arguments
$trigger   = New-ScheduledTaskTrigger -AtLogOn
$principal = New-ScheduledTaskPrincipal -GroupId "S-1-5-32-545" -RunLevel Limited
Register-ScheduledTask -TaskName $name -Action $action -Trigger $trigger -Principal $principal -Force:$Force
