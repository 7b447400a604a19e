; The Windows installer of Corvane (NSIS 3, Debian's makensis), made by
; scripts/package:
;
;   makensis -DVERSION=<x.y.z> -DSTAGE=<folder> -DOUTFILE=<setup.exe> Corvane.nsi
;
; STAGE holds what it installs: the bundle folders "Corvane Free.vst3" and
; "Corvane Gate.vst3", "Corvane Manual.pdf" and LICENSE.txt.
;
; It installs, for every user of the machine:
;   both bundles            into the common VST3 folder, which every host scans
;                           (C:\Program Files\Common Files\VST3)
;   the manual              where the sequencer's Options menu looks for it:
;                           Velmora Audio\Corvane Free in the machine-wide
;                           application-data folder (C:\ProgramData)
;   the licence and the     into C:\Program Files\Velmora Audio\Corvane
;   uninstaller
; and registers the uninstaller in the system's list of programs. It is a
; 64-bit program: 32-bit Windows, which runs no 64-bit host, refuses to start
; it. /S installs (and uninstalls) silently. An install over an earlier one
; replaces the bundles whole. The uninstaller removes what the installer
; wrote and nothing else: each user's own settings, under that user's
; application-data folder, stay.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Corvane"
!define COMPANY "Velmora Audio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"
!define MANUAL_FOLDER "$APPDATA\${COMPANY}\Corvane Free"
!define VST3_FOLDER "$COMMONFILES64\VST3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
BrandingText "${COMPANY}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Corvane ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "This installs the two VST3 plug-ins of Corvane for every user of this computer:$\r$\n$\r$\n\
    Corvane Free, the pattern sequencer, and$\r$\nCorvane Gate, which goes on each track to be gated,$\r$\n$\r$\n\
    into $COMMONFILES64\VST3, where your host finds them, and the user manual, which Corvane Free's Options menu opens.$\r$\n$\r$\n\
    Close your host before you go on."
!define MUI_FINISHPAGE_TITLE "Corvane is installed"
!define MUI_FINISHPAGE_TEXT "Let your host scan for new plug-ins, then put Corvane Free on an instrument track and Corvane Gate on each track to be gated."
!define MUI_FINISHPAGE_SHOWREADME "${MANUAL_FOLDER}\Corvane Manual.pdf"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Open the manual"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Machine-wide folders ($APPDATA is then the common application-data folder)
; and the 64-bit view of the registry.
!macro UseMachineWideFolders
    SetShellVarContext all
    SetRegView 64
!macroend

Function .onInit
    !insertmacro UseMachineWideFolders
FunctionEnd

Function un.onInit
    !insertmacro UseMachineWideFolders
FunctionEnd

Section "Corvane" Install
    SectionIn RO

    ; An earlier install's bundles go whole, so nothing of an older version
    ; stays inside them.
    RMDir /r "${VST3_FOLDER}\Corvane Free.vst3"
    RMDir /r "${VST3_FOLDER}\Corvane Gate.vst3"

    SetOutPath "${VST3_FOLDER}"
    File /r "${STAGE}\Corvane Free.vst3"
    File /r "${STAGE}\Corvane Gate.vst3"

    SetOutPath "${MANUAL_FOLDER}"
    File "${STAGE}\Corvane Manual.pdf"

    SetOutPath "$INSTDIR"
    File "${STAGE}\LICENSE.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ; The entry in the list of programs, with the size of what was installed.
    ${GetSize} "${VST3_FOLDER}\Corvane Free.vst3" "/S=0K" $0 $1 $2
    ${GetSize} "${VST3_FOLDER}\Corvane Gate.vst3" "/S=0K" $3 $1 $2
    ${GetSize} "${MANUAL_FOLDER}" "/S=0K" $4 $1 $2
    ${GetSize} "$INSTDIR" "/S=0K" $5 $1 $2
    IntOp $0 $0 + $3
    IntOp $0 $0 + $4
    IntOp $0 $0 + $5

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    RMDir /r "${VST3_FOLDER}\Corvane Free.vst3"
    RMDir /r "${VST3_FOLDER}\Corvane Gate.vst3"

    ; The manual's folders go only when nothing else is left in them.
    Delete "${MANUAL_FOLDER}\Corvane Manual.pdf"
    RMDir "${MANUAL_FOLDER}"
    RMDir "$APPDATA\${COMPANY}"

    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${COMPANY}"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
