// The setup dialog (resource 101) and the About box (102): control and
// command numbers, the private command message, and the routines the dialog
// procedures share.
#pragma once

#include <cstdint>
#include <string>

#include "driver/export.h"
#include "platform/user/dialogtemplate.h"
#include "platform/user/message.h"
#include "platform/win16/types.h"
#include "settings/laserdevmode.h"

namespace lumeric {

inline constexpr uint16_t kSetupDialogTemplate = 101;
inline constexpr uint16_t kAboutDialogTemplate = 102;
inline constexpr char kSetupDialogMenu[] = "DmodeDlgMenu";
inline constexpr char kHelpFile[] = "Lumeric.hlp";

// Runs a control's handler as if the user had used it: wParam the id, the
// notification in the high word of lParam, as WM_COMMAND.
inline constexpr win16::UINT WM_SETUPCOMMAND = win16::WM_USER + 200;

// Setup dialog: general switches.
inline constexpr int IDC_CORELBITMAPS = 189;
inline constexpr int IDC_BWRASTER = 155;
inline constexpr int IDC_GRAYSCALE = 197;
inline constexpr int IDC_OVERRIDE = 174;
inline constexpr int IDC_SOFTWARECONTROLS = 172;
inline constexpr int IDC_EXHAUST = 156;
inline constexpr int IDC_TAPER = 188;
inline constexpr int IDC_INVERT = 168;
inline constexpr int IDC_MIRROR = 198;
inline constexpr int IDC_RASTEROPTION = 187;
inline constexpr int IDC_RESOLUTIONGROUP = 182;
inline constexpr int IDC_RESOLUTION = 181;
inline constexpr int IDC_PAGEGROUP = 175;
inline constexpr int IDC_METRIC = 173;
inline constexpr int IDC_LANDSCAPE = 129;
inline constexpr int IDC_PORTRAIT = 130;
inline constexpr int IDC_ROTARY = 183;
inline constexpr int IDC_WIDTHLABEL = 195;
inline constexpr int IDC_WIDTH = 194;
inline constexpr int IDC_WIDTHUNITS = 196;
inline constexpr int IDC_HEIGHTLABEL = 165;
inline constexpr int IDC_HEIGHT = 164;
inline constexpr int IDC_HEIGHTUNITS = 166;
inline constexpr int IDC_DIAMETERLABEL = 153;
inline constexpr int IDC_DIAMETER = 152;
inline constexpr int IDC_DIAMETERUNITS = 154;
inline constexpr int IDC_DEBUG = 151;
inline constexpr int IDC_DEBUGDRIVER = 150;
inline constexpr int IDC_SHOW = 199;

// Setup dialog: pen table and Laser Control group.
inline constexpr int IDC_COLORHEAD = 149;
inline constexpr int IDC_POWERSPEEDHEAD = 176;
inline constexpr int IDC_PPIHEAD = 162;
inline constexpr int IDC_GASHEAD = 158;
inline constexpr int IDC_AUXHEAD = 139;
inline constexpr int IDC_PENLIST = 186;
inline constexpr int IDC_SWATCH0 = 140;  // .. 147, pen 0 .. 7
inline constexpr int IDC_LASERGROUP = 169;
inline constexpr int IDC_SET = 185;
inline constexpr int IDC_GAS = 157;
inline constexpr int IDC_AUX = 138;
inline constexpr int IDC_POWERLABEL = 180;
inline constexpr int IDC_POWERBAR = 179;
inline constexpr int IDC_POWER = 177;
inline constexpr int IDC_POWERUNITS = 178;
inline constexpr int IDC_SPEEDLABEL = 193;
inline constexpr int IDC_SPEEDBAR = 192;
inline constexpr int IDC_SPEED = 190;
inline constexpr int IDC_SPEEDUNITS = 191;
inline constexpr int IDC_PPILABEL = 160;
inline constexpr int IDC_PPIBAR = 163;
inline constexpr int IDC_PPI = 159;
inline constexpr int IDC_PPIUNITS = 161;
inline constexpr int IDC_ADVANCED = 137;

// Menu "DmodeDlgMenu".
inline constexpr int IDM_RELOADINI = 171;
inline constexpr int IDM_LOADSETUP = 170;
inline constexpr int IDM_SAVESETUP = 184;
inline constexpr int IDM_HELP = 167;
inline constexpr int IDM_ABOUT = 131;

// About box.
inline constexpr int IDC_ABOUTDEVICE = 135;
inline constexpr int IDC_ABOUTVERSION = 136;
inline constexpr int IDC_ABOUTRIGHTS = 134;
inline constexpr int IDC_ABOUTCOMPANY = 133;
inline constexpr int IDC_ABOUTCITY = 132;

// The two templates, registered with USER while the driver is loaded.
const win16::DialogTemplate& SetupDialogTemplate();
const win16::DialogTemplate& AboutDialogTemplate();
void RegisterDriverDialogs();
void UnregisterDriverDialogs();

// Places the window over the widest of its owners (or the screen), two
// fifths of the spare height above it.
void CenterDialog(win16::HWND window);

// Setup dialog, general part.
void FillControls(win16::HWND dialog, LASERDEVMODE& dm);
void ShowControl(win16::HWND dialog, int id, bool on);
void EnableControlSwitches(win16::HWND dialog, const LASERDEVMODE& dm);
void UpdateResolutionCombo(win16::HWND dialog, const LASERDEVMODE& dm);
void ShowUnits(win16::HWND dialog, LASERDEVMODE& dm, bool metric);
void ShowRotary(win16::HWND dialog, LASERDEVMODE& dm, bool on);

// Number fields. ParseFixed answers the text's value scaled by
// 10^decimals, or kFixedInvalid.
inline constexpr uint16_t kFixedInvalid = 0xFFFF;
uint16_t ParseFixed(const char* text, int decimals);
std::string FormatFixed(int32_t value, int integerDigits, int decimals);
void ShowFixed(win16::HWND dialog, int id, int32_t value, int integerDigits, int decimals);
// Lengths in 0.1 mm, shown in cm or inches.
void ShowLength(win16::HWND dialog, int id, int16_t tenthsMm, bool metric);
int16_t ReadLength(win16::HWND dialog, int id, int16_t current, bool metric);
// The rotor's circumference (1/1016 inch) shown as a diameter in field 152.
void ShowDiameter(win16::HWND dialog, uint16_t circumference, bool metric);
// kFixedInvalid when the field does not hold a diameter.
uint32_t ReadCircumference(win16::HWND dialog, bool metric);

// Pen table and laser controls.
void FillPenList(win16::HWND dialog, const LASERDEVMODE& dm);
void EnablePenEditors(win16::HWND dialog, bool on, bool advanced);
void ShowSpeedPercent(win16::HWND dialog, int id, int16_t speed, const LASERDEVMODE& dm);
int16_t ReadSpeedPercent(win16::HWND dialog, int id, const LASERDEVMODE& dm);
void ShowPpi(win16::HWND dialog, win16::UINT value);
win16::UINT ReadPpi(win16::HWND dialog);
// The bars run upside down: the top is the maximum.
void SetInvertedScrollPos(win16::HWND bar, int16_t value, bool redraw);
int16_t GetInvertedScrollPos(win16::HWND bar);
// The handlers of the pen table, part of the setup dialog's procedure.
void OnAdvancedOverride(win16::HWND dialog, LASERDEVMODE& dm);
void OnPenSelection(win16::HWND dialog, LASERDEVMODE& dm);
void OnPowerField(win16::HWND dialog);
void OnSpeedField(win16::HWND dialog, const LASERDEVMODE& dm);
void OnPpiField(win16::HWND dialog);
void OnSet(win16::HWND dialog, LASERDEVMODE& dm);
win16::BOOL OnPenScroll(win16::HWND dialog, const LASERDEVMODE& dm, win16::WPARAM code, win16::LPARAM lParam);
win16::BOOL DrawSwatch(win16::LPARAM drawItem);

}  // namespace lumeric

// The dialog procedures, exported under these names only.
LUMERIC_ENTRY win16::BOOL DIALOGFN(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                                   win16::LPARAM lParam);
LUMERIC_ENTRY win16::BOOL ABOUTFN(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                                  win16::LPARAM lParam);
