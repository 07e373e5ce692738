@echo off
rem How a Windows mailbox calls zelok: in the exchange directory, on the
rem batch its QRB service collected into zelok.in, taking the replies from
rem zelok.out into its message store only when zelok ends with exit status
rem 0. Any other status means the run could not go on: zelok.in stays for
rem the next run, the reason is in the one line zelok wrote to standard
rem error, and zelok.out must not be imported.
rem
rem Adjust the three settings below; IMPORT stands for the mailbox's own
rem command that reads a file of messages into its store.
setlocal
set ZELOK=C:\Program Files\zelok\zelok.exe
set EXCHANGE=C:\BBS\QRB
set IMPORT=C:\BBS\import.exe

cd /d "%EXCHANGE%" || exit /b 1
if not exist zelok.in exit /b 0

rem The service's own call sign; the reply lines are sent from it.
"%ZELOK%" QX1ABC 2>> zelok.err
if errorlevel 1 (
  echo zelok failed: the requests stay in zelok.in, zelok.out is not imported>> zelok.err
  exit /b 1
)

"%IMPORT%" zelok.out
