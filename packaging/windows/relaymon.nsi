; Installer of relaymon for 64-bit Windows (makensis, built by scripts/cross windows).
;
; Installs relaymon.exe under Program Files and sets the agent up for the user
; who installs it: the broker settings go into that user's environment
; (HKCU\Environment, which Windows gives every program the user starts), the
; broker password into a file in the user's local application data that only
; the user may read, and the agent starts at the user's logon (HKCU Run key):
; it shows message boxes and starts desktop tools, so it runs in the user's
; session, not as a service.
;
; Two runs of this one program, so that each part is done by the right account:
; - the user's part runs unelevated, as the user who started the installer:
;   HKCU, %LOCALAPPDATA%\relaymon (a folder that user's programs can change:
;   nothing elevated works in it) and the first start of the agent;
; - the machine's part (Program Files, the uninstall entry in HKLM) runs in a
;   copy of the installer started through the shell's "runas" verb (the UAC
;   prompt; with a standard user, an administrator's approval), with /MACHINE.
; When the installer itself was started elevated, the agent is not started
; (it would run elevated): it starts at the user's next logon. The
; uninstaller is split the same way.
;
; Silent: relaymon-<version>-setup.exe /S /HOST=<broker> [/PORT=<port>]
;           [/USER=<user>] [/PASSWORDFILE=<file whose first line is the password>]
;           [/PASSWORD=<password>] [/NOSTART]
; (/PASSWORD is seen by other programs while the installer runs; /PASSWORDFILE
; is not.) The uninstaller (/S for silent) stops the agent and removes all of it.
; Exit status 2 when the installation failed or was declined.
;
; makensis -DVERSION=<version> -DEXE=<relaymon.exe> -DOUTFILE=<setup.exe> relaymon.nsi

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!ifndef VERSION
  !error "VERSION is not defined"
!endif

Name "relaymon ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\relaymon"
RequestExecutionLevel user
ShowInstDetails nevershow

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\relaymon"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define ENV_KEY "Environment"
!define DATA_DIR "$LOCALAPPDATA\relaymon"

Var Host
Var Port
Var User
Var Password
Var PasswordFile
Var NoStart
Var HostField
Var PortField
Var UserField
Var PasswordField
Var MachinePart

Page custom SettingsPage SettingsPageLeave
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/MACHINE" $1
  ${IfNot} ${Errors}
    StrCpy $MachinePart "1"
    SetSilent silent
    Return
  ${EndIf}
  StrCpy $Port "1883"
  StrCpy $User "tobryn"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/HOST=" $1
  ${IfNot} ${Errors}
    StrCpy $Host $1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/PORT=" $1
  ${IfNot} ${Errors}
    StrCpy $Port $1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/USER=" $1
  ${IfNot} ${Errors}
    StrCpy $User $1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/PASSWORD=" $1
  ${IfNot} ${Errors}
    StrCpy $Password $1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/PASSWORDFILE=" $1
  ${IfNot} ${Errors}
    StrCpy $PasswordFile $1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/NOSTART" $1
  ${IfNot} ${Errors}
    StrCpy $NoStart "1"
  ${EndIf}
  ${If} $PasswordFile != ""
    ClearErrors
    FileOpen $2 $PasswordFile r
    ${If} ${Errors}
      MessageBox MB_ICONSTOP "Cannot read the password file $PasswordFile" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    FileRead $2 $Password
    FileClose $2
    ; the first line, without its line end
    ${Do}
      StrCpy $3 $Password 1 -1
      ${If} $3 != "$\n"
      ${AndIf} $3 != "$\r"
        ${ExitDo}
      ${EndIf}
      StrCpy $Password $Password -1
    ${Loop}
  ${EndIf}
  ${If} ${Silent}
  ${AndIf} $Host == ""
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

Function SettingsPage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 12u "MQTT broker the agent connects to:"
  Pop $0
  ${NSD_CreateLabel} 0 18u 30% 12u "Broker host"
  Pop $0
  ${NSD_CreateText} 32% 16u 68% 12u $Host
  Pop $HostField
  ${NSD_CreateLabel} 0 36u 30% 12u "Port"
  Pop $0
  ${NSD_CreateNumber} 32% 34u 68% 12u $Port
  Pop $PortField
  ${NSD_CreateLabel} 0 54u 30% 12u "User"
  Pop $0
  ${NSD_CreateText} 32% 52u 68% 12u $User
  Pop $UserField
  ${NSD_CreateLabel} 0 72u 30% 12u "Password"
  Pop $0
  ${NSD_CreatePassword} 32% 70u 68% 12u $Password
  Pop $PasswordField
  nsDialogs::Show
FunctionEnd

Function SettingsPageLeave
  ${NSD_GetText} $HostField $Host
  ${NSD_GetText} $PortField $Port
  ${NSD_GetText} $UserField $User
  ${NSD_GetText} $PasswordField $Password
  ${If} $Host == ""
    MessageBox MB_ICONEXCLAMATION "Please give the broker host."
    Abort
  ${EndIf}
FunctionEnd

; Runs this program again through the shell's "runas" verb (the UAC prompt;
; none when this process is elevated already) with the parameters on the
; stack, waits for it and leaves its exit status on the stack ("error" when
; it did not start: the elevation was declined or failed).
!macro RUN_ELEVATED_FUNCTION prefix
Function ${prefix}RunElevated
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  ; SHELLEXECUTEINFOW as laid out on 64-bit Windows (112 bytes, the
  ; padding written out): SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC.
  System::Call '*(i 112, i 0x140, p $HWNDPARENT, w "runas", w "$EXEPATH", w R0, p 0, i 1, i 0, p 0, p 0, p 0, p 0, i 0, i 0, p 0, p 0) p .R1'
  System::Call 'shell32::ShellExecuteExW(p R1) i .R2'
  StrCpy $R0 "error"
  ${If} $R2 != 0
    System::Call '*$R1(i, i, p, p, p, p, p, i, i, p, p, p, p, i, i, p, p .R3)'
    ${If} $R3 != 0
      System::Call 'kernel32::WaitForSingleObject(p R3, i -1)'
      System::Call 'kernel32::GetExitCodeProcess(p R3, *i .R2) i .R0'
      ${If} $R0 != 0
        StrCpy $R0 $R2
      ${Else}
        StrCpy $R0 "error"
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p R3)'
    ${EndIf}
  ${EndIf}
  System::Free $R1
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd
!macroend
!insertmacro RUN_ELEVATED_FUNCTION ""
!insertmacro RUN_ELEVATED_FUNCTION "un."

; Stops with a message when the user's data folder is a reparse point (a
; junction or symbolic link, which some other program of the user may have
; put there): what is written, deleted or re-permissioned in it would land
; elsewhere.
!macro REFUSE_LINKED_DATA_DIR_FUNCTION prefix
Function ${prefix}RefuseLinkedDataDir
  System::Call 'kernel32::GetFileAttributesW(w "${DATA_DIR}") i .r1'
  IntOp $2 $1 + 1 ; 0 for INVALID_FILE_ATTRIBUTES: no such folder
  ${If} $2 != 0
    IntOp $1 $1 & 0x400 ; FILE_ATTRIBUTE_REPARSE_POINT
    ${If} $1 != 0
      MessageBox MB_ICONSTOP "${DATA_DIR} is a link to another place; relaymon does not work through it. Remove it and try again." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro REFUSE_LINKED_DATA_DIR_FUNCTION ""
!insertmacro REFUSE_LINKED_DATA_DIR_FUNCTION "un."

; The SID of the account this installer runs as ("S-1-5-21-..."), in $0;
; stops with a message when it cannot be read.
Function UserSid
  StrCpy $0 ""
  System::Call 'kernel32::GetCurrentProcess() p .r7'
  System::Call 'advapi32::OpenProcessToken(p r7, i 0x8, *p .r1) i .r2' ; TOKEN_QUERY
  ${If} $2 != 0
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r3)' ; TokenUser: its size
    System::Alloc $3
    Pop $4
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r4, i r3, *i .r3) i .r2'
    ${If} $2 != 0
      System::Call '*$4(p .r5)' ; TOKEN_USER.User.Sid
      System::Call 'advapi32::ConvertSidToStringSidW(p r5, *p .r6) i .r2'
      ${If} $2 != 0
        System::Call '*$6(&w256 .r0)'
        System::Call 'kernel32::LocalFree(p r6)'
      ${EndIf}
    ${EndIf}
    System::Free $4
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  StrCpy $1 $0 4
  ${If} $1 != "S-1-"
    MessageBox MB_ICONSTOP "The installer cannot tell which account it runs as; relaymon is not set up." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

; The password file: created empty, closed to everyone but the installing
; user (by SID, inherited rights removed), then written. When icacls fails
; the file is removed and the installation stops.
Function WritePasswordFile
  Call UserSid
  Delete "${DATA_DIR}\mqtt-password"
  ClearErrors
  FileOpen $1 "${DATA_DIR}\mqtt-password" w
  FileClose $1
  nsExec::Exec '"$SYSDIR\icacls.exe" "${DATA_DIR}\mqtt-password" /inheritance:r /grant:r *$0:F'
  Pop $1
  ${If} $1 != "0"
    Delete "${DATA_DIR}\mqtt-password"
    DeleteRegValue HKCU "${ENV_KEY}" "RELAYMON_MQTT_PASSWORD_FILE"
    MessageBox MB_ICONSTOP "The password file ${DATA_DIR}\mqtt-password could not be closed to other users (icacls: $1); relaymon is not set up." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  FileOpen $1 "${DATA_DIR}\mqtt-password" w
  FileWrite $1 $Password
  FileClose $1
  WriteRegStr HKCU "${ENV_KEY}" "RELAYMON_MQTT_PASSWORD_FILE" "${DATA_DIR}\mqtt-password"
FunctionEnd

; Program Files and the uninstall entry: the elevated run (/MACHINE).
Function MachineInstall
  SetOutPath "$INSTDIR"
  nsExec::Exec '"$SYSDIR\taskkill.exe" /f /im relaymon.exe'
  Pop $0
  ClearErrors
  File "/oname=relaymon.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "relaymon"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "relaymon"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${Errors}
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

; The installing user's settings, password file, Run entry and first start:
; the unelevated run.
Function UserInstall
  CreateDirectory "${DATA_DIR}"
  Call RefuseLinkedDataDir
  WriteRegStr HKCU "${ENV_KEY}" "RELAYMON_MQTT_HOST" $Host
  WriteRegStr HKCU "${ENV_KEY}" "RELAYMON_MQTT_PORT" $Port
  WriteRegStr HKCU "${ENV_KEY}" "RELAYMON_MQTT_USER" $User
  WriteRegStr HKCU "${ENV_KEY}" "RELAYMON_LOG_PATH" "${DATA_DIR}\relaymon.log"
  ${If} $Password != ""
    Call WritePasswordFile
  ${Else}
    DeleteRegValue HKCU "${ENV_KEY}" "RELAYMON_MQTT_PASSWORD_FILE"
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000

  ; Started at the user's logon, in the user's session.
  WriteRegStr HKCU "${RUN_KEY}" "relaymon" '"$INSTDIR\relaymon.exe"'

  ${If} $NoStart == "1"
    Return
  ${EndIf}
  System::Call 'shell32::IsUserAnAdmin() i .r0'
  ${If} $0 != 0
    ; An elevated agent would be an administrator's remote shell, and its log
    ; an administrator's file the user's agent cannot write later.
    MessageBox MB_ICONINFORMATION "relaymon is installed and starts at your next logon." /SD IDOK
    Return
  ${EndIf}
  ; The settings just written are not yet in this installer's environment.
  System::Call 'Kernel32::SetEnvironmentVariable(t "RELAYMON_MQTT_HOST", t "$Host")'
  System::Call 'Kernel32::SetEnvironmentVariable(t "RELAYMON_MQTT_PORT", t "$Port")'
  System::Call 'Kernel32::SetEnvironmentVariable(t "RELAYMON_MQTT_USER", t "$User")'
  System::Call 'Kernel32::SetEnvironmentVariable(t "RELAYMON_LOG_PATH", t "${DATA_DIR}\relaymon.log")'
  ${If} $Password != ""
    System::Call 'Kernel32::SetEnvironmentVariable(t "RELAYMON_MQTT_PASSWORD_FILE", t "${DATA_DIR}\mqtt-password")'
  ${EndIf}
  Exec '"$INSTDIR\relaymon.exe"'
FunctionEnd

Section "relaymon"
  ${If} $MachinePart == "1"
    Call MachineInstall
    Return
  ${EndIf}
  Push "/MACHINE /D=$INSTDIR"
  Call RunElevated
  Pop $0
  ${If} $0 != "0"
    MessageBox MB_ICONSTOP "relaymon could not be installed in $INSTDIR (the administrator's part did not succeed: $0)." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call UserInstall
SectionEnd

Function un.onInit
  SetRegView 64
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/MACHINE" $1
  ${IfNot} ${Errors}
    StrCpy $MachinePart "1"
    SetSilent silent
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ${If} $MachinePart == "1"
    ; Every user's agent: the program file cannot go while one runs.
    nsExec::Exec '"$SYSDIR\taskkill.exe" /f /im relaymon.exe'
    Pop $0
    Sleep 500
    Delete "$INSTDIR\relaymon.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Return
  ${EndIf}
  ; The user's part, unelevated: this user's agent, settings and files.
  Call un.RefuseLinkedDataDir
  nsExec::Exec '"$SYSDIR\taskkill.exe" /f /im relaymon.exe'
  Pop $0
  Sleep 500
  DeleteRegValue HKCU "${RUN_KEY}" "relaymon"
  DeleteRegValue HKCU "${ENV_KEY}" "RELAYMON_MQTT_HOST"
  DeleteRegValue HKCU "${ENV_KEY}" "RELAYMON_MQTT_PORT"
  DeleteRegValue HKCU "${ENV_KEY}" "RELAYMON_MQTT_USER"
  DeleteRegValue HKCU "${ENV_KEY}" "RELAYMON_MQTT_PASSWORD_FILE"
  DeleteRegValue HKCU "${ENV_KEY}" "RELAYMON_LOG_PATH"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  Delete "${DATA_DIR}\mqtt-password"
  Delete "${DATA_DIR}\relaymon.log"
  RMDir "${DATA_DIR}"
  ; Then the machine's part, elevated. This run is a copy of the uninstaller
  ; in the user's temporary folder (NSIS's own step): the elevated run
  ; starts that copy again, in place.
  Push "/S /MACHINE _?=$INSTDIR"
  Call un.RunElevated
  Pop $0
  ${If} $0 != "0"
    MessageBox MB_ICONSTOP "relaymon's program files could not be removed from $INSTDIR (the administrator's part did not succeed: $0)." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
SectionEnd
