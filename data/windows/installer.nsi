; SPDX-License-Identifier: MIT
; The Windows installer of rpkview: the two programs, SDL2.dll and the sample,
; a Start-menu entry, .rpk files opened by the viewer (which opens the
; folder that holds them), and an uninstaller. It installs for the current
; user by default, without administrator rights; /AllUsers (or the choice on
; its first page) installs for everybody.
;
; makensis -DVERSION=0.1.0 -DSTAGE=DIR -DOUT=FILE.exe installer.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define APP "rpkview"
!define PROG_ID "io.github.rpkview.library"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"

Name "${APP} ${VERSION}"
OutFile "${OUT}"
BrandingText "${APP} ${VERSION}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR "${APP}"
!define MULTIUSER_USE_PROGRAMFILES64
!include MultiUser.nsh
!include MUI2.nsh

!define MUI_ICON "${STAGE}\rpkview.ico"
!define MUI_UNICON "${STAGE}\rpkview.ico"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Show the sample presentation"
!define MUI_FINISHPAGE_RUN_FUNCTION ShowSample
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function ShowSample
  Exec '"$INSTDIR\rpkview.exe" "$INSTDIR\demo"'
FunctionEnd

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "rpkview"
  SetOutPath "$INSTDIR"
  File "${STAGE}\rpkview.exe"
  !if /FileExists "${STAGE}\rpk.exe"
    File "${STAGE}\rpk.exe"
  !endif
  File "${STAGE}\SDL2.dll"
  File "${STAGE}\README.txt"
  !if /FileExists "${STAGE}\LICENSE.txt"
    File "${STAGE}\LICENSE.txt"
  !endif
  File "${STAGE}\rpkview.ico"
  SetOutPath "$INSTDIR\fonts"
  File "${STAGE}\fonts\*"
  SetOutPath "$INSTDIR\demo"
  File "${STAGE}\demo\*.rpk"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${APP}"
  CreateShortcut "$SMPROGRAMS\${APP}\rpkview.lnk" "$INSTDIR\rpkview.exe" '"$INSTDIR\demo"' \
    "$INSTDIR\rpkview.ico"
  CreateShortcut "$SMPROGRAMS\${APP}\Uninstall rpkview.lnk" "$INSTDIR\uninstall.exe"

  ; A library opens in the viewer, which shows the presentation of its folder.
  WriteRegStr SHCTX "Software\Classes\.rpk" "" "${PROG_ID}"
  WriteRegStr SHCTX "Software\Classes\${PROG_ID}" "" "rpkview presentation library"
  WriteRegStr SHCTX "Software\Classes\${PROG_ID}\DefaultIcon" "" "$INSTDIR\rpkview.ico"
  WriteRegStr SHCTX "Software\Classes\${PROG_ID}\shell\open\command" "" \
    '"$INSTDIR\rpkview.exe" "%1"'

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\rpkview.ico"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${APP}\rpkview.lnk"
  Delete "$SMPROGRAMS\${APP}\Uninstall rpkview.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  ReadRegStr $0 SHCTX "Software\Classes\.rpk" ""
  StrCmp $0 "${PROG_ID}" 0 +2
    DeleteRegKey SHCTX "Software\Classes\.rpk"
  DeleteRegKey SHCTX "Software\Classes\${PROG_ID}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  Delete "$INSTDIR\demo\*.rpk"
  RMDir "$INSTDIR\demo"
  Delete "$INSTDIR\fonts\866_8x*.psf"
  Delete "$INSTDIR\fonts\console-cyrillic-copyright.txt"
  RMDir "$INSTDIR\fonts"
  Delete "$INSTDIR\rpkview.exe"
  Delete "$INSTDIR\rpk.exe"
  Delete "$INSTDIR\SDL2.dll"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\rpkview.ico"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
