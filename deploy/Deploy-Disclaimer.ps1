# Deploy-Disclaimer.ps1: puts the company disclaimer into the signed-in user's Outlook
# signatures, and turns brimtool's exit codes into what a deployment tool understands:
# 0 done or not yet applicable (no signature, or a first logon before Outlook has started),
# 2 no e-mail address for the user, 11 accounts none of which has the address (the address
# form to fix), 10 and 1 failures it reports. Its last line is the summary.
#
# Run it as the signed-in user: Intune (Devices > Scripts, "Run this script using the logged
# on credentials": Yes), or the scheduled task that Register-DisclaimerTask.ps1 sets up.
# Settings come from the parameters, else the environment (BRIMLOX_DISCLAIMER,
# BRIMLOX_LOG_SHARE, BRIMLOX_ADDRESS, BRIMLOX_TOOL), else from where the packages put things:
# brimtool.exe and disclaimer\company in the folder above this script, or where the MSI
# installs (Program Files\Brimlox) when this script runs from a copy of its own. Do not edit
# the script: an edited copy no longer matches the release's SHA256SUMS.
# Kept small on purpose: the tests have no PowerShell to run it (Set-Disclaimer.cmd, which
# does the same, is tested).
param(
    [string]$Disclaimer = $env:BRIMLOX_DISCLAIMER,
    [string]$LogShare   = $env:BRIMLOX_LOG_SHARE,
    [string]$Address    = $env:BRIMLOX_ADDRESS,
    [string]$Tool       = $env:BRIMLOX_TOOL
)

$folder = Join-Path $env:ProgramW6432 'Brimlox'
if ($PSScriptRoot -and (Test-Path -LiteralPath (Join-Path $PSScriptRoot '..\brimtool.exe'))) { $folder = Split-Path $PSScriptRoot }
if (-not $Tool)       { $Tool = Join-Path $folder 'brimtool.exe' }
if (-not $Disclaimer) { $Disclaimer = Join-Path $folder 'disclaimer\company' }
if (-not $Address)    { $Address = whoami /upn 2>$null }
# An address form: an address, @<company domain>, or several separated by commas.

# A %TEMP% that is missing is made; one that cannot be written ends the run (the tool logs there).
$tempOk = $true
try { New-Item -ItemType Directory -Force -Path $env:TEMP -ErrorAction Stop | Out-Null
      [IO.File]::WriteAllText((Join-Path $env:TEMP 'brimtool_logon.log'), '') } catch { $tempOk = $false }

if (-not $tempOk) {
    $code = 1; $said = @(); $summary = "The temporary folder $env:TEMP cannot be written; brimtool was not run"
} elseif (-not $Address) {
    $code = 2; $said = @(); $summary = "No e-mail address for ${env:USERDOMAIN}\${env:USERNAME}: whoami /upn gives none. Set BRIMLOX_ADDRESS or -Address. brimtool was not run"
} elseif (-not (Test-Path -LiteralPath $Tool)) {
    $code = 1; $said = @(); $summary = "brimtool not found: $Tool"
} else {
    # What the run said (INFO and above) is on standard error: this run's, and nothing older.
    # With a share, the tool adds this run's line to the machine's report there.
    $report = @()
    if ($LogShare) { $report = @('--report', (Join-Path $LogShare "$env:COMPUTERNAME-$env:USERNAME.csv")) }
    $said = @(& $Tool set-disclaimer $Disclaimer $Address @report 2>&1 | ForEach-Object { "$_" })
    $code = $LASTEXITCODE
    $none = $said -match 'No Outlook account is named'
    $fine = $null
    if ($code -eq 0) { $fine = "Disclaimer set for $Address" }
    if (($code -eq 11 -and -not $none) -or ($code -eq 10 -and $said -match 'Signature directory not found')) {
        $fine = "No Outlook signature for $Address yet; the next logon tries again"
    }
    if ($fine) {
        # The logs of earlier failures go once a run is fine again.
        if ($LogShare) { Remove-Item -Path (Join-Path $LogShare "$env:COMPUTERNAME-$env:USERNAME-*.log") -ErrorAction SilentlyContinue }
        Write-Output $fine; exit 0
    }
    $summary = "brimtool set-disclaimer ended with exit code $code"
    if ($none) { $summary = ($none[0] -replace '^.*\[WARNING\]: ', '') + " (set BRIMLOX_ADDRESS or -Address)" }
}
if ($LogShare) {
    $target = Join-Path $LogShare "$env:COMPUTERNAME-$env:USERNAME-$code.log"
    Set-Content -LiteralPath $target -Value ($said + $summary) -ErrorAction SilentlyContinue
}
$said | Select-Object -Last 20 | Write-Output
# The summary last: Intune shows the last line.
Write-Output $summary.Substring(0, [Math]::Min($summary.Length, 2000))
exit $code
