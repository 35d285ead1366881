# Detect-Disclaimer.ps1: does every Outlook signature of the signed-in user hold the company
# disclaimer? Changes nothing (brimtool check-disclaimer).
#
# For Intune: the detection script of a Remediation (Devices > Remediations; "Run this script
# using the logged-on credentials": Yes, "Run script in 64-bit PowerShell": Yes), with
# Remediate-Disclaimer.ps1 as its remediation script; or a Win32 app's custom detection script.
#   exit 0 and a line on standard output: compliant, or no signature for the user yet
#   exit 1 and a line: the disclaimer is missing (the remediation runs), the check failed, or
#   the user has accounts none of which has the address (the line names them)
# Settings come from the parameters, else the environment (BRIMLOX_DISCLAIMER,
# BRIMLOX_ADDRESS, BRIMLOX_TOOL), else from where the packages put things: brimtool.exe and
# disclaimer\company in the folder above this script, or where the MSI installs
# (Program Files\Brimlox) when Intune runs its own copy. The set must be the one
# Remediate-Disclaimer.ps1 applies. Kept small on purpose: the tests have no PowerShell.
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
if (-not $Address) { Write-Output "No e-mail address: whoami /upn gives none; set BRIMLOX_ADDRESS"; exit 1 }
if (-not (Test-Path -LiteralPath $Tool)) { Write-Output "brimtool not found: $Tool"; exit 1 }

# What the check said (INFO and above) is on standard error.
try { New-Item -ItemType Directory -Force -Path $env:TEMP -ErrorAction Stop | Out-Null }
catch { Write-Output "The temporary folder $env:TEMP cannot be made; the check was not run"; exit 1 }

$said = @(& $Tool check-disclaimer $Disclaimer $Address 2>&1 | ForEach-Object { "$_" })
$code = $LASTEXITCODE
$none = $said -match 'No Outlook account is named'
if ($code -eq 0) { Write-Output "Disclaimer in every signature of $Address"; exit 0 }
if ($code -eq 11 -and $none) {
    # A deployment fault: the address (form) names none of the user's accounts.
    $line = ($none[0] -replace '^.*\[WARNING\]: ', '') + " (set BRIMLOX_ADDRESS or -Address)"
    Write-Output $line.Substring(0, [Math]::Min($line.Length, 2000)); exit 1
}
if ($code -eq 11 -or ($code -eq 10 -and $said -match 'Signature directory not found')) {
    Write-Output "No Outlook signature for $Address yet; nothing to check"; exit 0
}
if ($code -eq 12) {
    $missing = ($said -match 'Disclaimer not yet in signature') -replace '^.*Disclaimer not yet in signature ', ''
    $line = "Disclaimer missing for ${Address}: $($missing -join ', ')"
    Write-Output $line.Substring(0, [Math]::Min($line.Length, 2000)); exit 1
}
$why = @($said -match '\[(ERROR|CRITICAL)\]') + @($said) | Select-Object -First 1
$line = "Check failed (brimtool exit code $code): $why"
Write-Output $line.Substring(0, [Math]::Min($line.Length, 2000))
exit 1
