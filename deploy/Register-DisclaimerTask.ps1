# Register-DisclaimerTask.ps1: run once as an administrator. Registers a scheduled task that
# runs Deploy-Disclaimer.ps1 at every user's logon, as that user (BUILTIN\Users, not elevated).
param(
    [string]$Script = "C:\Program Files\Brimlox\deploy\Deploy-Disclaimer.ps1"
)

$action    = New-ScheduledTaskAction -Execute "powershell.exe" `
             -Argument "-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -File `"$Script`""
$trigger   = New-ScheduledTaskTrigger -AtLogOn
$principal = New-ScheduledTaskPrincipal -GroupId "S-1-5-32-545" -RunLevel Limited
Register-ScheduledTask -TaskName "Brimlox disclaimer" -Action $action -Trigger $trigger -Principal $principal
