@echo off
rem zelok.cmd: how a Windows mailbox has its QRB batches answered by zelok.
rem
rem The mailbox's QRB service writes each new batch of requests to a file of
rem its own in the exchange directory (BATCH below), then calls this script;
rem or the Task Scheduler calls it every few minutes. The whole round is
rem zelok's own (zelok --cycle), under a lock of its own, so that a second
rem copy of this script waits for the first:
rem
rem  1. A reply kept as zelok.unimported (its import failed, or the cycle was
rem     stopped during it) is imported first; while that import fails,
rem     nothing else is done.
rem  2. BATCH is put in place as zelok.in, unless an unanswered zelok.in is
rem     still there; then zelok answers zelok.in.
rem  3. The run puts its reply under zelok.unimported, which no run
rem     overwrites, before it deletes zelok.in; IMPORT is run on its full
rem     path as a program of its own (a batch file by cmd.exe, never by
rem     call), within its time limit, and the name is cleared only after
rem     IMPORT ended with exit status 0.
rem
rem Whatever IMPORT does (exit instead of exit /b, a change of folder, a
rem crash, a stop by the Task Scheduler, a reboot), no reply is lost: one
rem whose import did not end with status 0 is imported again by the next
rem call. An import that fails must have taken nothing, or those messages
rem are taken twice; so is a reply whose import was stopped after it had
rem taken them.
rem
rem zelok's line on a failure and this script's dated line go to zelok.err in
rem the exchange directory. The exit status is 0 when everything went well or
rem there was nothing to do, and 1 otherwise.
rem
rem Copy this file to a folder of the mailbox's own, such as C:\BBS, and edit
rem the settings there. A path with letters beyond ASCII works only when the
rem file is saved in the console's OEM code page (437, 850).

setlocal EnableExtensions DisableDelayedExpansion

rem The settings; a value that the environment already holds is kept.
rem   ZELOK     zelok.exe, where the archive was unpacked.
rem   EXCHANGE  the exchange directory; a UNC path (\\server\share\qrb) works.
rem   IMPORT    the mailbox's program or batch file that reads the file of
rem             messages given as its one argument into its store, with exit
rem             status 0 when it took them all. It may put the next batch
rem             in place with zelok --put-batch.
rem   CALL      the QRB service's own call sign; the replies are sent from it.
rem   BATCH     the mailbox's new batch, a file in the exchange directory.
rem   BEARINGS  yes: every distance line ends with the bearing from the
rem             reference to the target (zelok --bearings); no: none.
if not defined ZELOK set "ZELOK=C:\Program Files\zelok\zelok.exe"
if not defined EXCHANGE set "EXCHANGE=C:\BBS\QRB"
if not defined IMPORT set "IMPORT=C:\BBS\import.exe"
if not defined CALL set "CALL=QX1ABC"
if not defined BATCH set "BATCH=qrb.new"
if not defined BEARINGS set "BEARINGS=no"
set "FORM="
if "%BEARINGS%"=="yes" set "FORM=--bearings"

pushd "%EXCHANGE%"
if %errorlevel% neq 0 goto no_exchange
"%ZELOK%" %FORM% --cycle --import "%IMPORT%" --batch "%BATCH%" "%CALL%" 2>> zelok.err
set STATUS=%errorlevel%
if %STATUS% neq 0 echo %date% %time% zelok.cmd: zelok --cycle ended with exit status %STATUS%; see the line above >> zelok.err
popd
if %STATUS% neq 0 exit /b 1
exit /b 0

:no_exchange
>&2 echo %date% %time% zelok.cmd: cannot enter the exchange directory "%EXCHANGE%"; nothing was done
exit /b 1
