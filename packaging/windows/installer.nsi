; The client's installer: a per-user install (no elevation) into Local AppData\Programs, with a
; Start-menu shortcut, an uninstaller and its entry under HKCU. Built by build-installer.sh:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.2.3 -DVI_VERSION=1.2.3.0 -DAPP_DIR=... -DICON=... -DOUTFILE=...
;
; Command line (the updater passes the second group):
;   /S or --silent        no window at all (tests, deployment tools)
;   --passive             progress only, no question asked
;   --update              the run replaces an installed version: a Start-menu shortcut the user
;                         removed is not made again
;   --restart PATH        start the program when done; PATH names the running client, but the
;                         program started is always the installed one
; The install folder is the one an earlier install used (its uninstall entry), else the default.
; Installers built with -DTEST_INSTALLER skip the WebView2 check when the environment has
; ORVEX_TEST_SKIP_WEBVIEW2_CHECK=1 (Wine has no runtime; the updater's own arguments carry no such flag).
; Exit codes: 0 done, 1 cancelled by the user, 3 no WebView2 runtime, 4 the client could not be
; closed, 5 files could not be written.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef VERSION | VI_VERSION | APP_DIR | ICON | OUTFILE
  !error "build-installer.sh passes VERSION, VI_VERSION, APP_DIR, ICON and OUTFILE"
!endif

!define PRODUCT "澜岳电竞"
!define PUBLISHER "澜岳电竞"
!define APP_ID "cn.orvexesports.user"
!define EXE "orvex-client.exe"
!define WINDOW_CLASS "OrvexShellWindow"
!define MARKER "installed-by.txt"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; Where an earlier install went (it may have been given /D=).
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Var Passive
Var IsUpdate
Var Restart

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipInPassiveMode
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipInPassiveMode
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "立即运行${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VI_VERSION}"
VIFileVersion "${VI_VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${PUBLISHER}"

Function SkipInPassiveMode
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; $0 = 1 when a pv value under one of the runtime's documented keys names a version.
Function WebView2Present
  StrCpy $0 0
  ReadRegStr $1 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    ReadRegStr $1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    ReadRegStr $1 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; The installer and the uninstaller both have to get past a running client: an update starts while
; the client is still ending, and a running executable cannot be replaced or deleted.
!macro WAIT_FOR_CLIENT un
Function ${un}WaitForClient
  StrCpy $R9 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $R8 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $R8
      Return
    ${EndIf}
    IntOp $R9 $R9 + 1
    ${If} $R9 == 20
      ; Ten seconds: the client is not ending by itself, so it is asked to close its window.
      FindWindow $R7 "${WINDOW_CLASS}"
      ${If} $R7 <> 0
        SendMessage $R7 ${WM_CLOSE} 0 0 /TIMEOUT=5000
      ${EndIf}
    ${ElseIf} $R9 >= 60
      ${If} $Passive == 1
      ${OrIf} ${Silent}
        SetErrorLevel 4
        Quit
      ${EndIf}
      ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT}仍在运行。请先关闭${PRODUCT}，然后点击“重试”。" IDRETRY`
        SetErrorLevel 4
        Quit
      ${EndIf}
      StrCpy $R9 0
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_CLIENT ""
!insertmacro WAIT_FOR_CLIENT "un."

Function .onInit
  StrCpy $Passive 0
  StrCpy $IsUpdate 0
  StrCpy $Restart 0
  ${GetParameters} $R0
  ${GetOptions} $R0 "--silent" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ${GetOptions} $R0 "--passive" $R1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ${GetOptions} $R0 "--update" $R1
  ${IfNot} ${Errors}
    StrCpy $IsUpdate 1
  ${EndIf}
  ${GetOptions} $R0 "--restart" $R1
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}

  ; Checked before anything is written, so a machine without the runtime gets no half install.
  StrCpy $0 0
!ifdef TEST_INSTALLER
  ReadEnvStr $1 ORVEX_TEST_SKIP_WEBVIEW2_CHECK
  ${If} $1 == 1
    StrCpy $0 1
  ${EndIf}
!endif
  ${If} $0 != 1
    Call WebView2Present
  ${EndIf}
  ${If} $0 != 1
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT}需要 Microsoft Edge WebView2 运行时，但这台电脑上没有找到它。$\r$\n$\r$\n请从微软官网下载并安装 WebView2 运行时（常青版引导程序）：$\r$\n${WEBVIEW2_URL}$\r$\n$\r$\n安装完成后，请重新运行本安装程序。" /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
FunctionEnd

Section "-program"
  Call WaitForClient
  SetOutPath "$INSTDIR"
  SetOverwrite on
  ClearErrors
  File "${APP_DIR}\${EXE}"
  File "${APP_DIR}\WebView2Loader.dll"
  ${If} ${Errors}
    ${If} $Passive != 1
    ${AndIfNot} ${Silent}
      MessageBox MB_OK|MB_ICONSTOP "无法写入程序文件，请关闭${PRODUCT}后重新运行安装程序。"
    ${EndIf}
    SetErrorLevel 5
    Quit
  ${EndIf}

  ; Tells the program it was installed by this installer (and so updates through it).
  FileOpen $0 "$INSTDIR\${MARKER}" w
  FileWrite $0 "nsis$\r$\n"
  FileClose $0

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; An update keeps the user's choice: a removed shortcut stays removed.
  ${If} $IsUpdate != 1
  ${OrIf} ${FileExists} "$SMPROGRAMS\${PRODUCT}.lnk"
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
SectionEnd

Function .onInstSuccess
  ${If} $Restart == 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
FunctionEnd

; --- The uninstaller ------------------------------------------------------------------------------

Section "-un.program"
  Call un.WaitForClient
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\${MARKER}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Not recursive: anything else in the folder is the user's.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless chosen: the remembered login and the web view's data survive a reinstall.
Section /o "un.同时删除用户数据（登录信息与缓存）" SecUserData
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
SectionEnd

Function un.onInit
  StrCpy $Passive 0
  ${GetParameters} $R0
  ${GetOptions} $R0 "--remove-user-data" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUserData}
  ${EndIf}
FunctionEnd
