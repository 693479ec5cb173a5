; The Windows installer of Fragment Recovery: frg-recover-gui.exe (the
; window) and frg-recover.exe (the headless runner) in one folder with the
; licence (LICENSE.txt), a Start-menu shortcut to the window, an
; uninstaller and its entry among the system's installed programs.  64-bit
; and Unicode.
;
;   makensis -DVERSION=1.0.0 -DSOURCE=<source folder> -DBUILD=<MinGW build folder> -DOUTFILE=<setup.exe> frg-recover.nsi
;
; Silent: setup.exe /S [/D=C:\Folder]   (/D last, without quotes)
; Uninstall silently: "<folder>\uninstall.exe" /S
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef SOURCE
  !error "SOURCE is not defined"
!endif
!ifndef BUILD
  !error "BUILD is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "frg-recover-${VERSION}-setup.exe"
!endif

!define PRODUCT "Fragment Recovery"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\FragmentRecovery"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
Icon "${SOURCE}/ui/win32/frg-recover-gui.ico"
UninstallIcon "${SOURCE}/ui/win32/frg-recover-gui.ico"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetRegView 64
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${BUILD}/ui/win32/frg-recover-gui.exe"
  File "${BUILD}/cli/frg-recover.exe"
  File "/oname=LICENSE.txt" "${SOURCE}/LICENSE"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\frg-recover-gui.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\frg-recover-gui.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$INSTDIR\frg-recover-gui.exe"
  Delete "$INSTDIR\frg-recover.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
