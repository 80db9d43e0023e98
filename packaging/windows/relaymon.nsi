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
; Silent: relaymon-<version>-setup.exe /S /HOST=<broker> [/PORT=<port>]
;           [/USER=<user>] [/PASSWORDFILE=<file whose first line is the password>]
;           [/PASSWORD=<password>] [/NOSTART]
; (/PASSWORD is seen by other programs while the installer runs; /PASSWORDFILE
; is not.) The uninstaller (/S for silent) stops the agent and removes all of it.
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
RequestExecutionLevel admin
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

Page custom SettingsPage SettingsPageLeave
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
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

Section "relaymon"
  SetOutPath "$INSTDIR"
  nsExec::Exec '"$SYSDIR\taskkill.exe" /f /im relaymon.exe'
  Pop $0
  File "/oname=relaymon.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The user's settings.
  CreateDirectory "${DATA_DIR}"
  WriteRegStr HKCU "${ENV_KEY}" "RELAYMON_MQTT_HOST" $Host
  WriteRegStr HKCU "${ENV_KEY}" "RELAYMON_MQTT_PORT" $Port
  WriteRegStr HKCU "${ENV_KEY}" "RELAYMON_MQTT_USER" $User
  WriteRegStr HKCU "${ENV_KEY}" "RELAYMON_LOG_PATH" "${DATA_DIR}\relaymon.log"
  ${If} $Password != ""
    ; Created empty, closed to everyone but the user, then written.
    Delete "${DATA_DIR}\mqtt-password"
    FileOpen $0 "${DATA_DIR}\mqtt-password" w
    FileClose $0
    nsExec::Exec '"$SYSDIR\icacls.exe" "${DATA_DIR}\mqtt-password" /inheritance:r /grant:r "$USERNAME:F"'
    Pop $0
    FileOpen $0 "${DATA_DIR}\mqtt-password" w
    FileWrite $0 $Password
    FileClose $0
    WriteRegStr HKCU "${ENV_KEY}" "RELAYMON_MQTT_PASSWORD_FILE" "${DATA_DIR}\mqtt-password"
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000

  ; Started at the user's logon, in the user's session.
  WriteRegStr HKCU "${RUN_KEY}" "relaymon" '"$INSTDIR\relaymon.exe"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "relaymon"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "relaymon"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $NoStart != "1"
    ; The settings just written are not yet in this installer's environment.
    System::Call 'Kernel32::SetEnvironmentVariable(t "RELAYMON_MQTT_HOST", t "$Host")'
    System::Call 'Kernel32::SetEnvironmentVariable(t "RELAYMON_MQTT_PORT", t "$Port")'
    System::Call 'Kernel32::SetEnvironmentVariable(t "RELAYMON_MQTT_USER", t "$User")'
    System::Call 'Kernel32::SetEnvironmentVariable(t "RELAYMON_LOG_PATH", t "${DATA_DIR}\relaymon.log")'
    ${If} $Password != ""
      System::Call 'Kernel32::SetEnvironmentVariable(t "RELAYMON_MQTT_PASSWORD_FILE", t "${DATA_DIR}\mqtt-password")'
    ${EndIf}
    Exec '"$INSTDIR\relaymon.exe"'
  ${EndIf}
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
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
  Delete "$INSTDIR\relaymon.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
