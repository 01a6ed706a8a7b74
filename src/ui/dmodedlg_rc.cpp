// The dialog resources of the driver: the setup dialog with its menu and the
// About box. Dialog units; check boxes and radio buttons are the automatic
// kinds.
#include "platform/user/dialogtemplate.h"
#include "platform/user/messagebox.h"
#include "ui/dmodedlg.h"

namespace lumeric {
namespace {

using win16::ControlKind;
using namespace win16;

// Used alone for what Tab skips: the labels, headings, group boxes, swatches and scroll bars, and
// the Portrait radio button. A control needs WS_VISIBLE in its own style, as showing the dialog
// does not reveal a child created hidden.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Adds a stop in the Tab order. In a radio button group one button carries it, here Landscape,
// because the arrow keys move between the buttons. WS_GROUP on Landscape opens that group and
// WS_GROUP on the Rotary Fixture box ends it, so a control put between them would join the group.
constexpr DWORD kTab = kChild | WS_TABSTOP;
// Shared by both dialogs, so a bit changed here alters the setup dialog and the About box alike.
// Unlike kChild it has no WS_VISIBLE: the template itself does not ask for the window to be shown.
constexpr DWORD kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

}  // namespace

// Builds the template on the first call and returns that same object on later ones. The fixed
// address matters: RegisterDriverDialogs and UnregisterDriverDialogs both call this function and
// pass the address on, so a template rebuilt per call would give the two different pointers. The
// object is const and shared, so the state of an open dialog belongs in its controls and in
// LASERDEVMODE, not here.
const DialogTemplate& SetupDialogTemplate() {
  // Entry order is Tab order, and a label comes right before its field: the Alt key of "&Width"
  // moves on to the next control that takes the focus, the width edit. Swatch ids must run without
  // a gap from IDC_SWATCH0, since DrawSwatch subtracts it to get the pen; their rows follow the
  // list lines beside them. In the pen list LBS_MULTIPLESEL lets one Set reach several pens,
  // LBS_NOTIFY yields the LBN_SELCHANGE for OnPenSelection, and LBS_USETABSTOPS turns the tabs
  // from FillPenList into columns.
  static const DialogTemplate t{
      kSetupDialogTemplate, 45, 16, 249, 204, kFrame, nullptr, 8, "MS Sans Serif", kSetupDialogMenu,
      {
          {"&File",
           {{IDM_RELOADINI, "Load Lumeric.&ini settings"},
            {IDM_LOADSETUP, "&Load setup file..."},
            {IDM_SAVESETUP, "&Save setup file..."}}},
          {"&Help", {{IDM_HELP, "&Help..."}, {IDM_ABOUT, "&About..."}}},
      },
      {
          {IDC_CORELBITMAPS, ControlKind::kCheckBox, "&Corel Bitmaps", 3, 1, 56, 10, kTab | WS_GROUP},
          {IDC_BWRASTER, ControlKind::kCheckBox, "B/W Ras&ter", 3, 11, 49, 10, kTab},
          {IDC_GRAYSCALE, ControlKind::kCheckBox, "&Grayscale", 3, 21, 52, 10, kTab},
          {IDC_OVERRIDE, ControlKind::kCheckBox, "Software &Override", 3, 31, 70, 10, kTab},
          {IDC_SOFTWARECONTROLS, ControlKind::kCheckBox, "Software Controls", 3, 41, 70, 10, kTab},
          {IDC_EXHAUST, ControlKind::kCheckBox, "Exhaust Fan", 3, 51, 52, 10, kTab},
          {IDC_TAPER, ControlKind::kCheckBox, "Edge Tape&r", 3, 61, 49, 10, kTab},
          {IDC_INVERT, ControlKind::kCheckBox, "In&vert Fill", 3, 71, 44, 10, kTab},
          {IDC_MIRROR, ControlKind::kCheckBox, "Mirror", 3, 81, 44, 10, kTab},
          {IDC_RASTEROPTION, ControlKind::kCheckBox, "R&aster Option", 3, 91, 52, 10, kTab},
          {IDC_RESOLUTIONGROUP, ControlKind::kGroupBox, "R&esolution", 59, 80, 50, 25, kChild | WS_GROUP},
          {IDC_RESOLUTION, ControlKind::kComboBox, nullptr, 61, 89, 46, 62, kTab | WS_VSCROLL},
          {IDC_PAGEGROUP, ControlKind::kGroupBox, "Page Setup", 5, 104, 109, 66, kChild | WS_GROUP},
          {IDC_METRIC, ControlKind::kCheckBox, "&Metric", 63, 111, 32, 10, kTab},
          {IDC_LANDSCAPE, ControlKind::kRadioButton, "&Landscape", 9, 115, 47, 10, kTab | WS_GROUP},
          {IDC_PORTRAIT, ControlKind::kRadioButton, "&Portrait", 9, 125, 38, 10, kChild},
          {IDC_ROTARY, ControlKind::kCheckBox, "Rotary Fi&xture", 55, 125, 56, 10, kTab | WS_GROUP},
          {IDC_WIDTHLABEL, ControlKind::kStatic, "&Width", 13, 137, 26, 8, kChild | SS_LEFT},
          {IDC_WIDTH, ControlKind::kEdit, nullptr, 10, 147, 28, 12, kTab | WS_BORDER | ES_AUTOHSCROLL},
          {IDC_WIDTHUNITS, ControlKind::kStatic, "inches", 10, 160, 28, 8, kChild | SS_CENTER},
          {IDC_HEIGHTLABEL, ControlKind::kStatic, "He&ight", 46, 137, 26, 8, kChild | SS_LEFT},
          {IDC_HEIGHT, ControlKind::kEdit, nullptr, 43, 147, 28, 12, kTab | WS_BORDER | ES_AUTOHSCROLL},
          {IDC_HEIGHTUNITS, ControlKind::kStatic, "inches", 43, 160, 28, 8, kChild | SS_CENTER},
          {IDC_DIAMETERLABEL, ControlKind::kStatic, "&Diameter", 79, 138, 32, 8, kChild | SS_LEFT},
          {IDC_DIAMETER, ControlKind::kEdit, nullptr, 78, 147, 24, 12, kTab | WS_BORDER | ES_AUTOHSCROLL},
          {IDC_DIAMETERUNITS, ControlKind::kStatic, "inches", 77, 160, 27, 8, kChild | SS_CENTER},
          {IDOK, ControlKind::kDefPushButton, "OK", 5, 172, 45, 15, kTab | WS_GROUP},
          {IDCANCEL, ControlKind::kPushButton, "Cancel", 61, 172, 45, 15, kTab},
          {IDC_DEBUG, ControlKind::kCheckBox, "De&bug", 3, 191, 32, 10, kTab},
          {IDC_DEBUGDRIVER, ControlKind::kCheckBox, "Driver", 39, 191, 31, 10, kTab},
          {IDC_SHOW, ControlKind::kCheckBox, "Show", 126, 191, 32, 10, kTab},

          {IDC_COLORHEAD, ControlKind::kStatic, "Color", 117, 0, 19, 9, kChild | SS_CENTER | WS_GROUP},
          {IDC_POWERSPEEDHEAD, ControlKind::kStatic, "Power  Speed ", 141, 0, 47, 9, kChild | SS_LEFT},
          {IDC_PPIHEAD, ControlKind::kStatic, "PPI", 189, 0, 15, 8, kChild | SS_CENTER},
          {IDC_GASHEAD, ControlKind::kStatic, "Gas", 209, 0, 14, 8, kChild | SS_LEFT},
          {IDC_AUXHEAD, ControlKind::kStatic, "Aux", 226, 0, 14, 8, kChild | SS_LEFT},
          {IDC_PENLIST, ControlKind::kListBox, nullptr, 111, 10, 134, 68,
           kTab | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_USETABSTOPS},
          {IDC_SWATCH0 + 0, ControlKind::kOwnerDrawButton, nullptr, 101, 11, 6, 6, kChild},
          {IDC_SWATCH0 + 1, ControlKind::kOwnerDrawButton, nullptr, 101, 19, 6, 6, kChild},
          {IDC_SWATCH0 + 2, ControlKind::kOwnerDrawButton, nullptr, 101, 27, 6, 6, kChild},
          {IDC_SWATCH0 + 3, ControlKind::kOwnerDrawButton, nullptr, 101, 35, 6, 6, kChild},
          {IDC_SWATCH0 + 4, ControlKind::kOwnerDrawButton, nullptr, 101, 43, 6, 6, kChild},
          {IDC_SWATCH0 + 5, ControlKind::kOwnerDrawButton, nullptr, 101, 51, 6, 6, kChild},
          {IDC_SWATCH0 + 6, ControlKind::kOwnerDrawButton, nullptr, 101, 59, 6, 6, kChild},
          {IDC_SWATCH0 + 7, ControlKind::kOwnerDrawButton, nullptr, 101, 68, 6, 6, kChild},
          {IDC_LASERGROUP, ControlKind::kGroupBox, "Las&er Control", 122, 86, 123, 98, kChild | WS_GROUP},
          {IDC_SET, ControlKind::kPushButton, "&Set", 127, 98, 28, 41, kTab},
          {IDC_GAS, ControlKind::kCheckBox, "Gas", 127, 142, 31, 10, kTab},
          {IDC_AUX, ControlKind::kCheckBox, "Aux", 127, 154, 26, 10, kTab},
          {IDC_POWERLABEL, ControlKind::kStatic, "Power", 168, 96, 21, 8, kChild | SS_LEFT},
          {IDC_POWERBAR, ControlKind::kScrollBar, nullptr, 173, 105, 10, 50, kChild | SBS_VERT},
          {IDC_POWER, ControlKind::kEdit, nullptr, 171, 159, 16, 12, kTab | WS_BORDER | ES_AUTOHSCROLL},
          {IDC_POWERUNITS, ControlKind::kStatic, "%", 173, 172, 13, 8, kChild | SS_CENTER},
          {IDC_SPEEDLABEL, ControlKind::kStatic, "Speed", 195, 96, 22, 8, kChild | SS_LEFT},
          {IDC_SPEEDBAR, ControlKind::kScrollBar, nullptr, 199, 105, 10, 50, kChild | SBS_VERT},
          {IDC_SPEED, ControlKind::kEdit, nullptr, 196, 159, 16, 12, kTab | WS_BORDER | ES_AUTOHSCROLL},
          {IDC_SPEEDUNITS, ControlKind::kStatic, "%", 198, 172, 12, 10, kChild | SS_CENTER},
          {IDC_PPILABEL, ControlKind::kStatic, "PPI", 224, 96, 13, 8, kChild | SS_LEFT},
          {IDC_PPIBAR, ControlKind::kScrollBar, nullptr, 224, 105, 10, 50, kChild | SBS_VERT},
          {IDC_PPI, ControlKind::kEdit, nullptr, 217, 159, 20, 12, kTab | WS_BORDER | ES_AUTOHSCROLL},
          {IDC_PPIUNITS, ControlKind::kStatic, "PPI", 217, 172, 21, 8, kChild | SS_CENTER},
          {IDC_ADVANCED, ControlKind::kCheckBox, "Adva&nced", 124, 171, 45, 10, kTab},
      }};
  // The reference outlives the call because the object has static storage; a caller must not free
  // it.
  return t;
}

// Works as SetupDialogTemplate does: one object, built at the first call and kept at one address.
const DialogTemplate& AboutDialogTemplate() {
  // OK is the one control with a tab stop and also the default button, so Enter presses it. The
  // text lines have an id each, so one can be replaced without touching the others; the company
  // and city texts given here stay when ReadOemLines answers an empty string for them.
  static const DialogTemplate t{
      kAboutDialogTemplate, 60, 20, 157, 85, kFrame, "About", 8, "Ms Sans Serif", nullptr, {},
      {
          {IDOK, ControlKind::kDefPushButton, "OK", 59, 68, 44, 14, kTab | WS_GROUP},
          {IDC_ABOUTDEVICE, ControlKind::kStatic, "Lumeric Laser Engraver Driver", 1, 6, 156, 10, kChild | SS_CENTER},
          {IDC_ABOUTVERSION, ControlKind::kStatic, "Version X.XX", 0, 18, 157, 10, kChild | SS_CENTER},
          {IDC_ABOUTRIGHTS, ControlKind::kStatic, "Copyright (C) 2025-2026 the Lumeric authors", 0, 30, 157, 10,
           kChild | SS_CENTER},
          {IDC_ABOUTCOMPANY, ControlKind::kStatic, "The Lumeric Project", 0, 42, 157, 10, kChild | SS_CENTER},
          {IDC_ABOUTCITY, ControlKind::kStatic, "Everywhere", 0, 54, 157, 10, kChild | SS_CENTER},
      }};
  return t;
}

// Has to run before a dialog is opened by number, since 101 or 102 alone carries no pointer to a
// template. The accessors build the templates here if nothing has asked for them yet.
void RegisterDriverDialogs() {
  win16::RegisterDialogTemplate(&SetupDialogTemplate());
  win16::RegisterDialogTemplate(&AboutDialogTemplate());
}

// Undoes RegisterDriverDialogs. It can fetch the templates again instead of storing pointers
// because the accessors return the same objects as before.
void UnregisterDriverDialogs() {
  win16::UnregisterDialogTemplate(&SetupDialogTemplate());
  win16::UnregisterDialogTemplate(&AboutDialogTemplate());
}

}  // namespace lumeric
