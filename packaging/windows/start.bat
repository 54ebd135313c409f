@echo off
rem Starts robothost in OneBot mode from this folder. The first start writes onebot.json here
rem with a random access token and console password, listening on this machine only, and
rem prints what to enter in NapCat, Lagrange.OneBot or LLOneBot. Line ends become CR LF and the
rem file gets its Chinese name in the zip (tools/make-windows-zips.py).
cd /d "%~dp0"
robothost.exe onebot %*
if errorlevel 1 pause
