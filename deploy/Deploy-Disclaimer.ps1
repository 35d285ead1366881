# Deploy-Disclaimer.ps1: puts the company disclaimer into the signed-in user's Outlook
# signatures, and turns brimtool's exit codes into what a deployment tool understands
# (0 success, anything else a failure it reports).
#
# Run it as the signed-in user: Intune (Devices > Scripts, "Run this script using the logged
# on credentials": Yes), or the scheduled task that Register-DisclaimerTask.ps1 sets up.
# The defaults are where the MSI installs the tool; put the disclaimer set beside it.
param(
    [string]$Tool       = "C:\Program Files\Brimlox\brimtool.exe",
    [string]$Disclaimer = "C:\Program Files\Brimlox\disclaimer\company",
    [string]$Address    = (whoami /upn)
)

& $Tool set-disclaimer $Disclaimer $Address
$code = $LASTEXITCODE
switch ($code) {
    0       { Write-Output "Disclaimer set for $Address"; exit 0 }
    11      { Write-Output "No Outlook signature for $Address yet; nothing to do"; exit 0 }
    10      { Write-Output "Disclaimer not set, signatures restored; see $env:TEMP\brimtool_setdisclaimers.log"
              Get-Content "$env:TEMP\brimtool_setdisclaimers.log" -Tail 20; exit 10 }
    default { Write-Output "brimtool could not run (exit code $code): check that it runs as the user"; exit $code }
}
