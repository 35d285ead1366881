# Remediate-Disclaimer.ps1: the remediation script of the Intune Remediation whose detection
# script is Detect-Disclaimer.ps1 (same settings, logged-on credentials, 64-bit PowerShell).
# Puts the company disclaimer into the signed-in user's Outlook signatures (brimtool
# set-disclaimer). Exit 0: done, or no signature for the user yet; otherwise the tool's exit
# code (10 failed, signatures restored; 11 with accounts none of which has the address, 1 and 2
# a fault in the deployment), the run's last lines and the summary as the last line, which
# Intune shows as the remediation's output.
# Settings come from the parameters, else the environment (BRIMLOX_DISCLAIMER,
# BRIMLOX_ADDRESS, BRIMLOX_TOOL), else from where the packages put things (see
# Detect-Disclaimer.ps1). Kept small on purpose: the tests have no PowerShell.
param(
    [string]$Disclaimer = $env:BRIMLOX_DISCLAIMER,
    [string]$Address    = $env:BRIMLOX_ADDRESS,
    [string]$Tool       = $env:BRIMLOX_TOOL
)

$folder = Join-Path $env:ProgramW6432 'Brimlox'
if ($PSScriptRoot -and (Test-Path -LiteralPath (Join-Path $PSScriptRoot '..\brimtool.exe'))) { $folder = Split-Path $PSScriptRoot }
if (-not $Tool)       { $Tool = Join-Path $folder 'brimtool.exe' }
if (-not $Disclaimer) { $Disclaimer = Join-Path $folder 'disclaimer\company' }
if (-not $Address)    { $Address = whoami /upn 2>$null }
if (-not $Address) { Write-Output "No e-mail address: whoami /upn gives none; set BRIMLOX_ADDRESS"; exit 2 }
if (-not (Test-Path -LiteralPath $Tool)) { Write-Output "brimtool not found: $Tool"; exit 1 }

try { New-Item -ItemType Directory -Force -Path $env:TEMP -ErrorAction Stop | Out-Null }
catch { Write-Output "The temporary folder $env:TEMP cannot be made; brimtool was not run"; exit 1 }

$said = @(& $Tool set-disclaimer $Disclaimer $Address 2>&1 | ForEach-Object { "$_" })
$code = $LASTEXITCODE
$none = $said -match 'No Outlook account is named'
if ($code -eq 0) { Write-Output "Disclaimer set for $Address"; exit 0 }
if (($code -eq 11 -and -not $none) -or ($code -eq 10 -and $said -match 'Signature directory not found')) {
    Write-Output "No Outlook signature for $Address yet; nothing to do"; exit 0
}
$summary = "brimtool set-disclaimer ended with exit code $code; see $env:TEMP\brimtool_setdisclaimers.log"
if ($none) { $summary = ($none[0] -replace '^.*\[WARNING\]: ', '') + " (set BRIMLOX_ADDRESS or -Address)" }
$said | Select-Object -Last 20 | Write-Output
# The summary last: Intune shows the last line.
Write-Output $summary.Substring(0, [Math]::Min($summary.Length, 2000))
exit $code
