@echo off
rem zelok.cmd: how a Windows mailbox has its QRB batches answered by zelok.
rem
rem The mailbox's QRB service writes each new batch of requests to a file of
rem its own in the exchange directory (BATCH below), then calls this script;
rem or the Task Scheduler calls it every few minutes. One call:
rem
rem  1. A reply whose import failed on an earlier call, kept as
rem     zelok.unimported, is imported first. While that import fails, nothing
rem     else is done, so that no reply is overwritten before it is in the
rem     message store.
rem  2. When BATCH is there and zelok.in is not, zelok puts BATCH in place as
rem     zelok.in (zelok --put-batch), under the lock that a run takes. A
rem     zelok.in left by a failed run is answered first; the new batch waits
rem     in BATCH for the next call.
rem  3. With no zelok.in there is nothing to do.
rem  4. zelok answers zelok.in. Any exit status but 0 (1, or a crash such as
rem     -1073741819, which is 0xC0000005) means that zelok.out must not be
rem     imported: zelok.in and zelok.out stay as they are, and the next call
rem     runs zelok on the same requests again.
rem  5. The mailbox's import takes zelok.out into its store. When it fails,
rem     zelok.out is renamed to zelok.unimported, which no run overwrites,
rem     and step 1 of the next call imports it. An import that fails must
rem     have taken nothing, or the next call imports those messages twice.
rem
rem Every failure appends one dated line to zelok.err in the exchange
rem directory, saying what failed and what was kept; zelok's own reason, when
rem it gives one, is the line above it. The exit status is 0 when everything
rem went well or there was nothing to do, and 1 otherwise. When the exchange
rem directory cannot be entered, the dated line goes to standard error.
rem Only one copy of the script may run at a time: the imports are not under
rem zelok's lock.
rem
rem Copy this file to a folder of the mailbox's own, such as C:\BBS, and edit
rem the copy there, not in C:\Program Files, where only administrators may
rem write and where the next version of zelok is unpacked over it. Started
rem as cmd /c "PATH", the script needs a PATH without parentheses, whose
rem quotes cmd drops by its rules for /c; the settings' paths may hold blanks
rem and parentheses. cmd.exe reads this file in the console's code page (the
rem OEM code page, such as 437 or 850): a path with letters beyond ASCII
rem works only when the file is saved in that code page, not as UTF-8 or ANSI.

rem With an argument, setlocal also sets the error level to 0.
setlocal EnableExtensions DisableDelayedExpansion

rem The settings; a value that the environment already holds is kept.
rem   ZELOK     zelok.exe, where the archive was unpacked.
rem   EXCHANGE  the exchange directory; a UNC path (\\server\share\qrb) works.
rem   IMPORT    the mailbox's command that reads the file of messages given
rem             as its one argument into its store, with exit status 0 when
rem             it took them all: a program, or a batch file.
rem   CALL      the QRB service's own call sign; the replies are sent from it.
rem   BATCH     the mailbox's new batch: a file in the exchange directory,
rem             whole by the time this script runs.
if not defined ZELOK set "ZELOK=C:\Program Files\zelok\zelok.exe"
if not defined EXCHANGE set "EXCHANGE=C:\BBS\QRB"
if not defined IMPORT set "IMPORT=C:\BBS\import.exe"
if not defined CALL set "CALL=QX1ABC"
if not defined BATCH set "BATCH=qrb.new"

rem Each exit status is taken right after its command and tested with neq,
rem outside any parenthesised block (where it would be read before the
rem command ran): "if errorlevel 1" misses the negative status of a crash,
rem and the double bar (run on failure) is not run alike by every cmd. del
rem and ren are checked by whether the file is there afterwards, since their
rem error level is not.
pushd "%EXCHANGE%"
if %errorlevel% neq 0 goto no_exchange

if not exist zelok.unimported goto put_batch
rem call runs IMPORT and comes back, whether it is a program or a batch file.
call "%IMPORT%" zelok.unimported
set STATUS=%errorlevel%
if %STATUS% neq 0 goto retry_failed
if exist zelok.unimported del zelok.unimported 2> nul
if exist zelok.unimported goto unimported_stays

:put_batch
if not exist "%BATCH%" goto answer
if exist zelok.in goto answer
"%ZELOK%" --put-batch "%BATCH%" 2>> zelok.err
set STATUS=%errorlevel%
if %STATUS% neq 0 goto put_failed

:answer
set RESULT=0
if not exist zelok.in goto finish
"%ZELOK%" "%CALL%" 2>> zelok.err
set STATUS=%errorlevel%
if %STATUS% neq 0 goto run_failed
call "%IMPORT%" zelok.out
set STATUS=%errorlevel%
if %STATUS% neq 0 goto import_failed
goto finish

rem The failures, one dated line each. A setting's value is written between
rem quotes, where cmd reads no ampersand or parenthesis in it as a command.
:retry_failed
>> zelok.err echo %date% %time% zelok.cmd: import of zelok.unimported failed with exit status %STATUS%; it is kept and imported first on the next call, no batch is answered until then
goto failed

:unimported_stays
>> zelok.err echo %date% %time% zelok.cmd: zelok.unimported was imported but cannot be deleted; delete it, or the next call imports it again
goto failed

:put_failed
>> zelok.err echo %date% %time% zelok.cmd: zelok --put-batch "%BATCH%" failed with exit status %STATUS%; "%BATCH%" is kept for the next call
goto failed

:run_failed
if not exist zelok.in goto run_failed_late
>> zelok.err echo %date% %time% zelok.cmd: zelok failed with exit status %STATUS%; zelok.in is kept for the next call, zelok.out is not imported
goto failed
:run_failed_late
>> zelok.err echo %date% %time% zelok.cmd: zelok failed with exit status %STATUS% after deleting zelok.in; zelok.out is not imported, check it by hand before the next run overwrites it
goto failed

:import_failed
ren zelok.out zelok.unimported
if not exist zelok.unimported goto import_failed_not_kept
>> zelok.err echo %date% %time% zelok.cmd: import of zelok.out failed with exit status %STATUS%; the reply is kept as zelok.unimported and imported first on the next call
goto failed
:import_failed_not_kept
>> zelok.err echo %date% %time% zelok.cmd: import of zelok.out failed with exit status %STATUS% and zelok.out cannot be renamed to zelok.unimported; import it by hand before the next run overwrites it
goto failed

:failed
set RESULT=1
:finish
rem popd also gives back the drive letter that pushd took for a UNC path.
popd
exit /b %RESULT%

:no_exchange
>&2 echo %date% %time% zelok.cmd: cannot enter the exchange directory "%EXCHANGE%"; nothing was done
exit /b 1
