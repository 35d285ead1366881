@echo off
rem Logon script (Group Policy: User Configuration > Policies > Windows Settings > Scripts >
rem Logon): puts the company disclaimer into the signed-in user's Outlook signatures.
rem
rem Left where the release puts it (deploy\ beside brimtool.exe, for example the unpacked ZIP
rem copied to \\fileserver\netlogon\brimtool), it finds the tool and the disclaimer set
rem disclaimer\company by itself. Set the share for failure logs below. Each setting may also
rem come from the environment, which is how the tests run it.
setlocal
if not defined BRIMLOX_TOOL set "BRIMLOX_TOOL=%~dp0..\brimtool.exe"
if not defined BRIMLOX_DISCLAIMER set "BRIMLOX_DISCLAIMER=%~dp0..\disclaimer\company"
if not defined BRIMLOX_LOG_SHARE set "BRIMLOX_LOG_SHARE=\\fileserver\brimtool-logs$"
rem The address is the user's UPN; where the mail address differs, set BRIMLOX_ADDRESS from
rem Active Directory's mail attribute instead.
if not defined BRIMLOX_ADDRESS for /f "usebackq delims=" %%u in (`whoami /upn`) do set "BRIMLOX_ADDRESS=%%u"
"%BRIMLOX_TOOL%" set-disclaimer "%BRIMLOX_DISCLAIMER%" "%BRIMLOX_ADDRESS%"
set CODE=%ERRORLEVEL%
rem 0: done. 11: no signature for this address yet; the next logon tries again.
if "%CODE%"=="0" exit /b 0
if "%CODE%"=="11" exit /b 0
rem 10: failed, signature restored. 1, 2: a fault in the deployment. Keep the log.
copy /y "%TEMP%\brimtool_setdisclaimers.log" "%BRIMLOX_LOG_SHARE%\%COMPUTERNAME%-%USERNAME%-%CODE%.log" >nul 2>&1
exit /b %CODE%
