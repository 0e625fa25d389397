/*
 * Holds the state and logic behind the view settings dialog, one tab at a time, as plain control
 * data that a listener can draw. Load reads the tab's record into work_, keeps a copy in saved_,
 * builds the controls and shows them. Control events change work_, ApplyWorking validates and
 * sends it, and UpdateUI shows the outcome, so edits take effect while the dialog is still open.
 * OK sends the record once more and stores the settings, while Cancel sends saved_ back. The flags
 * loaded_, filling_ and attribBusy_ hold off events that arrive without a loaded dialog or while
 * the code itself is setting controls.
 */
#include "view/ViewDialog.h"

#include <algorithm>
#include <cmath>

#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "core/Brixel.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/Tools.h"
#include "core/Units.h"
#include "core/Version.h"
#include "ksview32.h"
#include "view/PrintScreen.h"
#include "view/View.h"
#include "view/ViewWindow.h"
#include "core/ViewRecords.h"

namespace View {

// Load copies this into tab_, so a caller chooses the tab by setting it before the dialog is
// loaded.
int16_t ViewDialogTab = PlotTab;

namespace {

// Goes into the angle unit that Load builds by hand.
constexpr int16_t kDegreeUnitId = 99;
constexpr int16_t kInclusionUnitId = 206;
// FillSizeTrackList offers the calculations of this category under their own catalogue names.
constexpr int16_t kSizeCategory = 3;

struct TabDesign {
    const char* Title;
    int HelpContext;
};
// Indexed by tab number, so the rows have to stay in the order of the tab constants.
const TabDesign kTabs[kViewDialogTabs] = {
    {"Plot Type", 317},     {"Crosshair", 318},        {"Profiles", 319},           {"Reference Profiles", 320},
    {"Fit Profiles", 321},  {"Apertures", 335},        {"Reference Position", 336}, {"Inclusion Area", 340},
};

// The row a user picks in this list and the next four is stored as the number in the plot record.
// Reordering the rows would change what stored settings mean.
const std::vector<std::string> kPlotTypes = {"Contour", "3D", "Polar"};
const std::vector<std::string> k3DTypes = {"Transparent Wire", "Hidden Wire", "Solid Wire"};
const std::vector<std::string> kMovements = {"Stationary", "Counter Clockwise", "Clockwise"};
const std::vector<std::string> kPolarPoints = {"Centroid", "Peak"};
const std::vector<std::string> kPolarCentres = {"User Coordinate", "Mean Centroid/Peak", "Current Centroid/Peak",
                                                "Center of Image", "Reference Position"};
// Row order has to match the cases of PolarObjectColor, which turns the row into a colour field.
const std::vector<std::string> kPolarObjects = {"Mean location", "Center location", "Current sample",
                                                "Passing samples", "Failing samples"};
const std::vector<std::string> kPositionTracks = {"User Coord", "Peak", "Centroid"};
// Runs parallel to kPositionTracks: row i of the list stands for key i here. Row 0 holds key 0,
// which means that the user's own coordinates apply and nothing is tracked.
const std::array<int16_t, 3> kPositionTrackKeys = {0, CalcKeys::PeakLocation, CalcKeys::Centroid};
const std::vector<std::string> kAngleTracks = {"User Angle", "Ellipticity"};
const std::vector<std::string> kFitTypes = {"Gaussian Fit"};
const std::vector<std::string> kReferenceChoices = {"Crosshair Position", "User Coord",   "Centroid Min",
                                                    "Centroid Mean",      "Centroid Max", "Peak Min",
                                                    "Peak Mean",          "Peak Max"};
// Row numbers in kReferenceChoices and kPolarObjects that the code tests for; they have to move
// along with those rows.
constexpr int kUserCoordChoice = 1;
constexpr int kPolarPassing = 3;

// True is stored as -1, with every bit set, and false as 0.
Bool16 Flag(bool on) { return on ? Bool16(-1) : Bool16(0); }

UnitRecord PositionUnit() {
    UnitRecord unit{};
    Units::GetGlobalUnit(Units::Position, unit);
    return unit;
}

// The caption brings the opening bracket and this adds the closing one: "X [" with a unit named mm
// becomes "X [mm]".
std::string Bracketed(const std::string& caption, const UnitRecord& unit) {
    return caption + Units::UnitName(unit) + "]";
}

const ImageRecord& Image() { return Image::CurrentImage; }

// Inclusion values and whole 3D values as they are typed back.
std::string PlainNumber(float value) { return Globals::SingleText(value); }

// The number a plain box holds; false for text that is none (the field then
// keeps its value).
bool PlainValue(const std::string& text, double& value) {
    return Globals::ParseNumber(text, value) && std::isfinite(value);
}

// ClampSingle works in place on its argument. Taking the value by copy lets the commit methods use
// the limit inside an expression.
float ClampedTo(float value, float low, float high) {
    Globals::ClampSingle(value, low, high);
    return value;
}

// Gives the list row for a stored key, or -1 for a key outside the table; ShowCrosshairTab then
// leaves the selection alone.
int16_t PositionTrackIndex(int16_t key) {
    for (size_t i = 0; i < kPositionTrackKeys.size(); ++i)
        if (kPositionTrackKeys[i] == key) return int16_t(i);
    return -1;
}

}  // namespace

// The one dialog object is made at the first call and keeps its members between uses, which is why
// Load resets the state it depends on.
ViewDialog& frmView() {
    static ViewDialog dialog;
    return dialog;
}

void ViewDialog::Notify() {
    if (listener_) listener_();
}

// The count rises even when no placer is installed, so placement requests can be counted without a
// window.
void ViewDialog::Place() {
    ++placeCount_;
    if (placer_) placer_();
}

// ---------------------------------------------------------------- load and unload

void ViewDialog::Load() {
    Ports::Ui().SetBusyCursor(true);
    loaded_ = true;
    filling_ = false;
    attribBusy_ = false;
    focusedBox_ = -1;
    // The text and its shown copy are emptied together. If they differed, the box would count as
    // edited and ShowValueBox would not fill it.
    for (int b = 0; b < 4; ++b) value_[size_t(b)].Text = shown_[size_t(b)] = std::string();
    // The angle unit is made here and not taken from the global position unit, so the angle reads
    // in degrees whatever unit positions use. Angles pass through the X variants of the format and
    // parse functions, which goes with setting FactorX.
    degreeUnit_ = UnitRecord{};
    Units::SetUnitName(degreeUnit_, "Degrees");
    degreeUnit_.UnitId = kDegreeUnitId;
    degreeUnit_.Digits = 4;
    degreeUnit_.Decimals = 1;
    degreeUnit_.FactorX = 1.0f;
    tab_ = ViewDialogTab;
    ReadRecord();
    // Saved before the validation below, so Cancel gives back the record as it was read and not a
    // corrected version of it.
    saved_ = work_;
    // Corrects the working copy alone; nothing is sent here. The controls therefore open with
    // values inside the limits.
    switch (tab_) {
        case PlotTab: ValidatePlotConfig(work_.Plot); break;
        case CrosshairTab: ValidateCrosshairConfig(work_.Crosshair); break;
        case ProfileTab: ValidateProfileConfig(work_.Profile); break;
        case RefProfileTab: ValidateProfileConfig(work_.RefProfile); break;
        case FitProfileTab: ValidateProfileConfig(work_.FitProfile); break;
        case ApertureTab: ValidateApertureConfig(work_.Aperture); break;
        case RefPositionTab: ValidateRefPositionConfig(work_.RefPoint); break;
        case InclusionTab: ValidateInclusionConfig(work_.Inclusion); break;
        default: break;
    }
    // Building comes before showing, because UpdateUI selects rows in lists that BuildTab fills.
    BuildTab(tab_);
    UpdateUI();
    Place();
    Ports::Ui().SetBusyCursor(false);
    // The spin timer starts when the record and controls are ready, since a step reads both.
    Globals::StartSpinTimer(this);
    Notify();
}

// Sends nothing: whatever was applied last stays in force. Cancel therefore has to put the saved
// record back before it calls this.
void ViewDialog::Unload() {
    Globals::StopSpinTimer();
    loaded_ = false;
    filling_ = false;
    focusedBox_ = -1;
}

// Fills the one member of work_ that belongs to the current tab; the others keep what they held
// from earlier loads. Code that runs for a tab should read that tab's member.
void ViewDialog::ReadRecord() {
    switch (tab_) {
        case PlotTab: PrintScreen::GetPlotConfig(work_.Plot); break;
        case CrosshairTab: GetCrosshairConfig(work_.Crosshair); break;
        case ProfileTab: GetProfileConfig(work_.Profile); break;
        case RefProfileTab: GetRefProfileConfig(work_.RefProfile); break;
        case FitProfileTab: GetFitProfileConfig(work_.FitProfile); break;
        case ApertureTab: GetApertureConfig(work_.Aperture); break;
        case RefPositionTab: GetRefPositionConfig(work_.RefPoint); break;
        case InclusionTab: GetInclusionConfig(work_.Inclusion); break;
        default: break;
    }
}

// Validation corrects work_ in place before the send, so the library gets the corrected numbers
// and a following UpdateUI shows the same ones. The setters' return values are not used here,
// because a refusal is reported to the user on the way.
void ViewDialog::ApplyWorking() {
    switch (tab_) {
        case PlotTab:
            ValidatePlotConfig(work_.Plot);
            SetPlotConfig(work_.Plot);
            break;
        case CrosshairTab:
            ValidateCrosshairConfig(work_.Crosshair);
            SetCrosshairConfig(work_.Crosshair);
            break;
        case ProfileTab:
            ValidateProfileConfig(work_.Profile);
            SetProfileConfig(work_.Profile);
            break;
        case RefProfileTab:
            ValidateProfileConfig(work_.RefProfile);
            SetRefProfileConfig(work_.RefProfile);
            break;
        case FitProfileTab:
            ValidateProfileConfig(work_.FitProfile);
            SetFitProfileConfig(work_.FitProfile);
            break;
        case ApertureTab:
            ValidateApertureConfig(work_.Aperture);
            SetApertureConfig(work_.Aperture);
            break;
        case RefPositionTab:
            ValidateRefPositionConfig(work_.RefPoint);
            SetRefPositionConfig(work_.RefPoint);
            break;
        case InclusionTab:
            ValidateInclusionConfig(work_.Inclusion);
            SetInclusionConfig(work_.Inclusion);
            break;
        default: break;
    }
}

// Sends the record from before the edits and then copies it into work_, so that the controls show
// it again. The plot is validated first, while the other records go out just as they were read.
void ViewDialog::ApplySaved() {
    switch (tab_) {
        case PlotTab:
            ValidatePlotConfig(saved_.Plot);
            SetPlotConfig(saved_.Plot);
            work_.Plot = saved_.Plot;
            break;
        case CrosshairTab:
            SetCrosshairConfig(saved_.Crosshair);
            work_.Crosshair = saved_.Crosshair;
            break;
        case ProfileTab:
            SetProfileConfig(saved_.Profile);
            work_.Profile = saved_.Profile;
            break;
        case RefProfileTab:
            SetRefProfileConfig(saved_.RefProfile);
            work_.RefProfile = saved_.RefProfile;
            break;
        case FitProfileTab:
            SetFitProfileConfig(saved_.FitProfile);
            work_.FitProfile = saved_.FitProfile;
            break;
        case ApertureTab:
            SetApertureConfig(saved_.Aperture);
            work_.Aperture = saved_.Aperture;
            break;
        case RefPositionTab:
            SetRefPositionConfig(saved_.RefPoint);
            work_.RefPoint = saved_.RefPoint;
            break;
        case InclusionTab:
            SetInclusionConfig(saved_.Inclusion);
            work_.Inclusion = saved_.Inclusion;
            break;
        default: break;
    }
}

// ---------------------------------------------------------------- building and showing

void ViewDialog::BuildTab(int16_t tab) {
    // The tab number indexes kTabs below, so one outside the table has to stop here.
    if (tab < 0 || tab >= kViewDialogTabs) return;
    // While this is set, list clicks and text changes raised by filling the controls return early
    // and do not reach the record.
    filling_ = true;
    // Every control group starts blank, so captions and rows of the previous plot type cannot
    // remain on a tab that does not set them.
    type_ = ListControl{};
    for (auto& l : set_) l = ListControl{};
    for (auto& l : attrib_) l = ListControl{};
    for (auto& b : setButton_) b = ButtonControl{};
    for (auto& v : value_) v = ValueControl{};
    for (auto& f : settings_) f = FrameControl{};
    attribFrame_ = FrameControl{};
    helpContext_ = kTabs[tab].HelpContext;
    title_ = kTabs[tab].Title;
    const UnitRecord position = PositionUnit();
    switch (tab) {
        case PlotTab: BuildPlotTab(); break;
        case CrosshairTab:
            settings_[0].Caption = "Position";
            set_[0].Caption = "Track";
            set_[0].Items = kPositionTracks;
            value_[0].Caption = Bracketed("X [", position);
            value_[1].Caption = Bracketed("Y [", position);
            settings_[1].Caption = "Angle";
            set_[1].Caption = "Track";
            set_[1].Items = kAngleTracks;
            setButton_[1].Caption = "Zero";
            value_[2].Caption = Units::UnitName(degreeUnit_);
            attribFrame_.Caption = "Style Settings";
            attrib_[0].Caption = "Color";
            attrib_[0].Items = PrintScreen::ColorNames;
            break;
        case ProfileTab:
        case RefProfileTab:
        case FitProfileTab:
            // The three profile tabs share one layout and differ in the caption and rows of the
            // type list.
            type_.Caption = tab == ProfileTab ? "Select Profile:" : tab == RefProfileTab ? "Select Reference:" : "Select Fit:";
            type_.Items = tab == ProfileTab      ? PrintScreen::ProfileScaleNames
                          : tab == RefProfileTab ? PrintScreen::RefProfileTypeNames
                                                 : kFitTypes;
            attribFrame_.Caption = "Style Settings";
            attrib_[0].Caption = "Color";
            attrib_[0].Items = PrintScreen::ColorNames;
            attrib_[1].Caption = "Line";
            attrib_[1].Items = PrintScreen::LineStyleNames;
            break;
        case ApertureTab: {
            type_.Caption = "Select Shape:";
            // Shape names are fixed-size byte arrays and are turned into text here. The row equals
            // the shape's index in the table, which cboType_Click stores as the shape number.
            for (const ApertureShape& shape : ApertureShapes)
                type_.Items.push_back(Globals::BytesToText(shape.Name, sizeof shape.Name));
            settings_[0].Caption = "Size";
            set_[0].Caption = "Track";
            FillSizeTrackList();
            // Row 0, "User Size", is the fallback. A tracked calculation that is switched off is
            // missing from the list, so row 0 shows while the record keeps its key.
            set_[0].ListIndex = 0;
            for (size_t i = 1; i < set_[0].Items.size(); ++i)
                if (trackKeys_[i] == work_.Aperture.PosTrack) set_[0].ListIndex = int(i);
            attribFrame_.Caption = "Style Settings";
            attrib_[0].Caption = "Color";
            attrib_[0].Items = PrintScreen::ColorNames;
            break;
        }
        case RefPositionTab:
            settings_[0].Caption = "Position";
            set_[0].Caption = "Set Reference at...";
            set_[0].Items = kReferenceChoices;
            // A stored choice outside the list (the settings file does not
            // limit it) shows the first; the record keeps its value.
            set_[0].ListIndex = work_.RefPoint.PosTrack >= 0 && work_.RefPoint.PosTrack < int(kReferenceChoices.size())
                                    ? work_.RefPoint.PosTrack
                                    : 0;
            setButton_[0].Caption = "Set";
            value_[0].Caption = Bracketed("X [", position);
            value_[1].Caption = Bracketed("Y [", position);
            attribFrame_.Caption = "Style Settings";
            attrib_[0].Caption = "Color";
            attrib_[0].Items = PrintScreen::ColorNames;
            break;
        case InclusionTab: {
            // The inclusion area is measured in pixels, so its captions use a fixed unit and not
            // the global position unit.
            const UnitRecord pixels = Units::GetUnitRecord(kInclusionUnitId);
            settings_[0].Caption = "Center Position";
            value_[0].Caption = Bracketed("X [", pixels);
            value_[1].Caption = Bracketed("Y [", pixels);
            settings_[1].Caption = "Size";
            value_[2].Caption = Bracketed("Horiz. [", pixels);
            value_[3].Caption = Bracketed("Vert. [", pixels);
            break;
        }
        default: break;
    }
    filling_ = false;
}

// The controls depend on the plot type, so a change of type needs this to run again. The 3D and
// contour types share the colour scaling and style lists at the end; polar uses the same two lists
// for its object colours and returns before that.
void ViewDialog::BuildPlotTab() {
    type_.Caption = "Select Plot Type:";
    type_.Items = kPlotTypes;
    const PlotSpec& p = work_.Plot;
    if (p.Type == kPlotThreeD) {
        settings_[0].Caption = "Plot Construction";
        set_[0].Caption = "Type";
        set_[0].Items = k3DTypes;
        value_[0].Caption = "Wires";
        value_[1].Caption = "Colors";
        settings_[1].Caption = "Zerudeg Angle";
        set_[1].Caption = "Movement";
        set_[1].Items = kMovements;
        value_[2].Caption = "Rotation [degrees]";
        value_[3].Caption = "Tilt [degrees]";
    } else if (p.Type == kPlotPolar) {
        const UnitRecord position = PositionUnit();
        settings_[0].Caption = "Data Points";
        set_[0].Caption = "Plot points for";
        set_[0].Items = kPolarPoints;
        settings_[1].Caption = "Plot Center";
        set_[1].Caption = "Center plot around";
        set_[1].Items = kPolarCentres;
        value_[2].Caption = Bracketed("X [", position);
        value_[3].Caption = Bracketed("Y [", position);
        attribFrame_.Caption = "Polar plot colors";
        attrib_[0].Caption = "Select plot object";
        attrib_[0].Items = kPolarObjects;
        attrib_[0].ListIndex = 0;
        attrib_[1].Caption = "Set object color";
        attrib_[1].Items = PrintScreen::ColorNames;
        // Matches row 0 chosen just above, "Mean location", so the colour shown belongs to the
        // object shown.
        attrib_[1].ListIndex = p.PolarMeanColor;
        return;
    }
    attribFrame_.Caption = "Color";
    attrib_[0].Caption = "Scaling";
    attrib_[0].Items = PrintScreen::ColorScaleNames;
    attrib_[1].Caption = "Style";
    attrib_[1].Items = PrintScreen::PaletteNames;
}

// Builds the track list and trackKeys_ side by side, so that a row number finds its calculation
// key. If the second and fifth catalogue items qualify, rows 1 and 2 hold their keys, and row 0
// keeps key 0 for the user's size.
void ViewDialog::FillSizeTrackList() {
    trackKeys_.fill(0);
    set_[0].Items = {"User Size"};
    const calcs::CalcCatalogueRecord& c = calcs::CalcCatalogue;
    // Catalogue items count from 1. The size test stops the loop when the list has as many rows as
    // there are key slots, which keeps the write below inside the array.
    for (int16_t i = 1; i <= c.NumItems && set_[0].Items.size() < size_t(kTrackKeys); ++i) {
        const CalcItem* item = calcs::CalcCatalogue.Item(i);
        if (!item || !FromBool16(item->CalcOn)) continue;
        std::string name;
        // Size calculations appear under their catalogue name. Two further calculations are
        // admitted by key under fixed names, and the rest are passed over.
        if (item->Category == kSizeCategory)
            name = Globals::BytesToText(item->Name, sizeof item->Name);
        else if (item->Key == CalcKeys::ElliptAxes)
            name = "Elliptical axes";
        else if (item->Key == CalcKeys::GaussDiameter)
            name = "Gaussian diameters";
        else
            continue;
        // The list size before the push is the row that the name is about to get, so the key has
        // to be written first.
        trackKeys_[set_[0].Items.size()] = item->Key;
        set_[0].Items.push_back(name);
    }
}

// Places the three frames, where a top of 0 means hidden. The bottom edge comes from the last
// visible frame in the array and not from the lowest one, so callers pass the tops in rising
// order.
void ViewDialog::ArrangeFrames(int top0, int top1, int top2) {
    int bottom = 0;
    FrameControl* frames[3] = {&settings_[0], &settings_[1], &attribFrame_};
    const int tops[3] = {top0, top1, top2};
    for (int i = 0; i < 3; ++i) {
        frames[i]->Top = tops[i];
        frames[i]->Visible = tops[i] != 0;
        if (tops[i] != 0) bottom = tops[i] + kFrameHeight;
    }
    // Frame positions are in twips, while the buttons and the dialog height are in pixels. At 15
    // twips per pixel a bottom of 3000 becomes 200. The lower limit of 1 prevents a division by
    // zero.
    const int twips = std::max(1, Ports::System().TwipsPerPixelY());
    const int bottomPixels = bottom / twips;
    buttonTop_ = bottomPixels + kButtonGap;
    dialogHeight_ = bottomPixels + 2 * kButtonHeight + 2 * kButtonGap;
}

// A value of -1 hides the list. The selection is assigned when it differs, so showing the same
// state again leaves the control untouched.
void ViewDialog::ShowTypeCombo(int value) {
    type_.Visible = value != -1;
    if (type_.Visible && type_.ListIndex != value) type_.ListIndex = value;
}

// Here -1 also hides the list, but another value outside the rows leaves the list visible with its
// selection unchanged.
void ViewDialog::ShowSetCombo(int group, int value) {
    ListControl& l = set_[size_t(group)];
    l.Visible = value != -1;
    if (l.Visible && value >= 0 && value < int(l.Items.size()) && l.ListIndex != value) l.ListIndex = value;
}

void ViewDialog::ShowValueBox(int box, const std::string& text, bool visible, bool disabled) {
    ValueControl& v = value_[size_t(box)];
    // A box being typed in keeps what was typed until it is committed.
    if (!Edited(box) && v.Text != text) v.Text = text;
    // Updated even when the typed text was kept, so the box is compared with the latest value of
    // the record and still counts as edited.
    shown_[size_t(box)] = text;
    v.Visible = visible;
    v.Enabled = !disabled;
}

// The value is not checked against the rows, so a colour or style number from the record goes into
// the list as it is.
void ViewDialog::ShowAttribCombo(int list, int value) {
    ListControl& l = attrib_[size_t(list)];
    l.Visible = value != -1;
    if (l.Visible && l.ListIndex != value) l.ListIndex = value;
}

// Shows the working record and then refreshes the results, the polar statistics and the image. The
// flag stays set throughout, so events raised by these steps are ignored and a nested call returns
// at once. The listener is told after the flag is cleared, when handlers accept input again.
void ViewDialog::UpdateUI() {
    if (!loaded_ || filling_) return;
    filling_ = true;
    ShowTab();
    Capture::Links().ShowSampleResults();
    Capture::Links().UpdatePolarStatistics();
    Redraw();
    filling_ = false;
    Notify();
}

void ViewDialog::ShowTab() {
    switch (tab_) {
        case PlotTab: ShowPlotTab(); break;
        case CrosshairTab: ShowCrosshairTab(); break;
        case ProfileTab:
        case RefProfileTab:
        case FitProfileTab: ShowProfileTab(); break;
        case ApertureTab: ShowApertureTab(); break;
        case RefPositionTab: ShowRefPositionTab(); break;
        case InclusionTab: ShowInclusionTab(); break;
        default: break;
    }
}

void ViewDialog::ShowPlotTab() {
    const PlotSpec& p = work_.Plot;
    onChecked_ = FromBool16(p.On);
    ShowTypeCombo(p.Type);
    if (p.Type == kPlotThreeD || p.Type == kPlotPolar) {
        ArrangeFrames(kPlaceTops[0], kPlaceTops[1], kPlaceTops[2]);
        setButton_[0].Visible = setButton_[1].Visible = false;
    } else {
        // A contour plot has colour settings and nothing else, so that frame moves up to the first
        // place.
        ArrangeFrames(0, 0, kPlaceTops[0]);
    }
    if (p.Type == kPlotThreeD) {
        ShowSetCombo(0, p.Type3D);
        ShowSetCombo(1, p.Rotate);
        ShowValueBox(0, PlainNumber(p.NumberOfLines), true, false);
        ShowValueBox(1, PlainNumber(p.NumberOfColors), true, false);
        // The rotation angle cannot be typed while a movement is chosen; it opens again for
        // "Stationary", which is row 0.
        ShowValueBox(2, PlainNumber(p.Theta), true, p.Rotate != 0);
        ShowValueBox(3, PlainNumber(p.Phi), true, false);
    } else if (p.Type == kPlotPolar) {
        ShowSetCombo(0, p.PolarPoints);
        // Passing a box its own text hides it without altering it. It also makes the shown copy
        // equal to the text, so a hidden box has no pending edit left to commit.
        ShowValueBox(0, value_[0].Text, false, false);
        ShowValueBox(1, value_[1].Text, false, false);
        // The mean and current entries name the chosen data points.
        const char* points = p.PolarPoints == 1 ? "Peak" : "Centroid";
        // Rows are found by a word that the new text contains as well, so this works on every
        // refresh: "Mean Centroid/Peak" becomes "Mean Peak" and can later turn into "Mean
        // Centroid".
        for (std::string& entry : set_[1].Items) {
            if (entry.find("Mean") != std::string::npos)
                entry = std::string("Mean ") + points;
            else if (entry.find("Current") != std::string::npos)
                entry = std::string("Current ") + points;
        }
        ShowSetCombo(1, p.PolarCenter);
        UnitRecord position = PositionUnit();
        // The centre can be typed for row 0, "User Coordinate"; with the other rows the boxes show
        // the coordinates but are locked.
        ShowValueBox(2, Units::FormatValueX(p.PolarUserX, position), true, p.PolarCenter != 0);
        ShowValueBox(3, Units::FormatValueY(p.PolarUserY, position), true, p.PolarCenter != 0);
        ShowAttribCombo(0, attrib_[0].ListIndex < 0 ? 0 : attrib_[0].ListIndex);
        // Follows the object chosen in the first list, so the second list shows that object's
        // colour and not always the mean's.
        ShowAttribCombo(1, PolarObjectColor(attrib_[0].ListIndex));
        return;
    }
    if (p.Type != kPlotThreeD) {
        for (int g = 0; g < 2; ++g) ShowSetCombo(g, -1);
        for (int b = 0; b < 4; ++b) ShowValueBox(b, value_[size_t(b)].Text, false, false);
    }
    ShowAttribCombo(0, p.ColorScale);
    ShowAttribCombo(1, p.ColorStyle);
}

void ViewDialog::ShowCrosshairTab() {
    const CrosshairSpec& c = work_.Crosshair;
    onChecked_ = FromBool16(c.On);
    ShowTypeCombo(-1);
    ArrangeFrames(kPlaceTops[0], kPlaceTops[1], kPlaceTops[2]);
    // Another tracking value leaves the list as it is.
    if (const int16_t i = PositionTrackIndex(c.PosTrack); i >= 0)
        ShowSetCombo(0, i);
    else
        set_[0].Visible = true;
    // The first group has no button on this tab; the second group's button is "Zero" for the
    // angle.
    setButton_[0].Visible = false;
    UnitRecord position = PositionUnit();
    // A tracked position comes from a calculation, so its boxes are locked; key 0 opens them for
    // typing.
    ShowValueBox(0, Units::FormatValueX(c.X, position), true, c.PosTrack != 0);
    ShowValueBox(1, Units::FormatValueY(c.Y, position), true, c.PosTrack != 0);
    set_[1].Visible = true;
    setButton_[1].Visible = true;
    // "Zero" works while the angle belongs to the user and is disabled while it follows the
    // ellipticity. Another tracking key leaves both the row and the button state as they are.
    if (c.AngleTrack == 0) {
        ShowSetCombo(1, 0);
        setButton_[1].Enabled = true;
    } else if (c.AngleTrack == CalcKeys::ElliptAngle) {
        ShowSetCombo(1, 1);
        setButton_[1].Enabled = false;
    }
    ShowValueBox(2, Units::FormatValueX(c.Angle, degreeUnit_), true, c.AngleTrack != 0);
    ShowValueBox(3, value_[3].Text, false, false);
    ShowAttribCombo(0, c.Color);
    ShowAttribCombo(1, -1);
}

void ViewDialog::ShowProfileTab() {
    const ProfileSpec& p = CurrentProfile();
    onChecked_ = FromBool16(p.On);
    // The fit list has a single row, so row 0 is selected whatever the record holds; cboType_Click
    // stores type 1 for that row.
    ShowTypeCombo(tab_ == FitProfileTab ? 0 : p.Type);
    ArrangeFrames(0, 0, kPlaceTops[0]);
    for (int g = 0; g < 2; ++g) ShowSetCombo(g, -1);
    for (int b = 0; b < 4; ++b) ShowValueBox(b, value_[size_t(b)].Text, false, false);
    ShowAttribCombo(0, p.Color);
    ShowAttribCombo(1, p.LineStyle);
}

void ViewDialog::ShowApertureTab() {
    ApertureSpec& a = work_.Aperture;
    onChecked_ = FromBool16(a.On);
    ShowTypeCombo(a.Shape);
    ArrangeFrames(kPlaceTops[0], 0, kPlaceTops[1]);
    // The row otherwise stays where the user or BuildTab put it. When the record tracks nothing,
    // "User Size" is selected so that the list agrees with it.
    if (a.PosTrack == 0) set_[0].ListIndex = 0;
    ShowSetCombo(0, set_[0].ListIndex);
    ShowSetCombo(1, -1);
    setButton_[0].Visible = false;
    // The unit belongs to the shape, so both captions are made again at each refresh, because
    // another shape may bring another unit.
    UnitRecord unit = Units::GetUnitRecord(a.ShapeBlock.UnitId);
    value_[0].Caption = Bracketed("Width [", unit);
    value_[1].Caption = Bracketed("Height [", unit);
    // Tracking a calculation locks both sizes. With EqualSides the height stays locked as well
    // when the user sets the size, and the width is the one to type.
    ShowValueBox(0, Units::FormatValueX(a.ShapeBlock.Width, unit), true, a.PosTrack != 0);
    ShowValueBox(1, Units::FormatValueY(a.ShapeBlock.Height, unit), true,
                 a.PosTrack != 0 || FromBool16(a.ShapeBlock.EqualSides));
    for (int b = 2; b < 4; ++b) ShowValueBox(b, value_[size_t(b)].Text, false, false);
    ShowAttribCombo(0, a.Color);
    ShowAttribCombo(1, -1);
}

void ViewDialog::ShowRefPositionTab() {
    const RefPointSpec& r = work_.RefPoint;
    onChecked_ = FromBool16(r.On);
    ShowTypeCombo(-1);
    ArrangeFrames(kPlaceTops[0], 0, kPlaceTops[1]);
    // Passes the list its own row, which makes it visible without moving it. The stored choice may
    // lie outside the list, so the record is not used here.
    ShowSetCombo(0, set_[0].ListIndex);
    ShowSetCombo(1, -1);
    setButton_[0].Visible = true;
    UnitRecord position = PositionUnit();
    // Follows the list and not the record: X and Y open for typing when the row is "User Coord",
    // and the other rows show them locked.
    const bool user = set_[0].ListIndex == kUserCoordChoice;
    ShowValueBox(0, Units::FormatValueX(r.X, position), true, !user);
    ShowValueBox(1, Units::FormatValueY(r.Y, position), true, !user);
    for (int b = 2; b < 4; ++b) ShowValueBox(b, value_[size_t(b)].Text, false, false);
    ShowAttribCombo(0, r.Color);
    ShowAttribCombo(1, -1);
}

void ViewDialog::ShowInclusionTab() {
    const ApertureSpec& i = work_.Inclusion;
    onChecked_ = FromBool16(i.On);
    ShowTypeCombo(-1);
    ArrangeFrames(kPlaceTops[0], kPlaceTops[1], 0);
    for (int g = 0; g < 2; ++g) {
        ShowSetCombo(g, -1);
        setButton_[size_t(g)].Visible = false;
    }
    // Pixel values are shown as plain numbers without unit conversion, and CommitInclusion reads
    // them back in the same way.
    ShowValueBox(0, PlainNumber(i.X), true, false);
    ShowValueBox(1, PlainNumber(i.Y), true, false);
    ShowValueBox(2, PlainNumber(i.ShapeBlock.Width), true, false);
    ShowValueBox(3, PlainNumber(i.ShapeBlock.Height), true, false);
    ShowAttribCombo(0, -1);
    ShowAttribCombo(1, -1);
}

// Returns a reference into work_, so the shared profile code changes the right record by assigning
// through it. A tab other than the reference and fit tabs gives the normal profile.
ProfileSpec& ViewDialog::CurrentProfile() {
    return tab_ == RefProfileTab ? work_.RefProfile : tab_ == FitProfileTab ? work_.FitProfile : work_.Profile;
}

// Returns the field itself, so the same call serves for reading and for setting a colour. A number
// without a case of its own, -1 for no selection included, gives the mean colour.
int16_t& ViewDialog::PolarObjectColor(int object) {
    PlotSpec& p = work_.Plot;
    switch (object) {
        case 1: return p.PolarCenterColor;
        case 2: return p.PolarActiveColor;
        case 3: return p.PolarPassColor;
        case 4: return p.PolarFailColor;
        default: return p.PolarMeanColor;
    }
}

// ---------------------------------------------------------------- control events

void ViewDialog::chkOn_Click(bool checked) {
    if (!loaded_) return;
    const Bool16 on = Flag(checked);
    switch (tab_) {
        case PlotTab: work_.Plot.On = on; break;
        case CrosshairTab: work_.Crosshair.On = on; break;
        case ProfileTab:
        case RefProfileTab:
        case FitProfileTab: CurrentProfile().On = on; break;
        case ApertureTab: work_.Aperture.On = on; break;
        case RefPositionTab: work_.RefPoint.On = on; break;
        case InclusionTab: work_.Inclusion.On = on; break;
        default: return;
    }
    // Applied before the refresh, so the image drawn by UpdateUI already has the object on or off.
    ApplyWorking();
    UpdateUI();
}

void ViewDialog::cboType_Click(int index) {
    if (!loaded_ || filling_ || index < 0 || index >= int(type_.Items.size())) return;
    switch (tab_) {
        case PlotTab:
            // Choosing the current type again skips the send and the rebuild.
            if (index != work_.Plot.Type) {
                work_.Plot.Type = int16_t(index);
                ApplyWorking();
                // A switch to polar sends the choice of data points and computes the statistics
                // before the target circle is sent.
                if (work_.Plot.Type == kPlotPolar) {
                    Capture::Links().SendPolarPoints(work_.Plot.PolarPoints);
                    Results::ComputePolarStatistics(work_.Plot, false);
                    SetPolarPlotTarget(PolarTarget);
                }
                // Another plot type needs other controls. The rebuild also clears the type list,
                // so the chosen row is put back afterwards.
                BuildTab(PlotTab);
                type_.ListIndex = work_.Plot.Type;
            }
            break;
        case ProfileTab:
        case RefProfileTab:
        case FitProfileTab:
            // The fit profile has one kind, the Gaussian fit.
            CurrentProfile().Type = tab_ == FitProfileTab ? int16_t(1) : int16_t(index);
            ApplyWorking();
            break;
        case ApertureTab:
            work_.Aperture.Shape = int16_t(index);
            SelectApertureShape(work_.Aperture, int16_t(index));
            // Applies the record itself, so this branch has no ApplyWorking of its own.
            ApertureSizeFromCalc();
            break;
        default: return;
    }
    UpdateUI();
    // The visible frames and the dialog height may have changed, so the dialog is placed again.
    Place();
}

void ViewDialog::ApertureSizeFromCalc() {
    // Sizes the aperture from the latest result of its calculation, then
    // validates and applies it.
    int16_t row = -1;
    Results::SetApertureSizeFromCalc(work_.Aperture, row);
    // Also through the dialog's own wrappers, whatever the analysis links
    // are wired to.
    ApplyWorking();
}

void ViewDialog::cboSet_Click(int group, int index) {
    if (!loaded_ || filling_ || group < 0 || group > 1) return;
    ListControl& list = set_[size_t(group)];
    if (index < 0 || index >= int(list.Items.size())) return;
    // The row is stored before the tab's code runs, because ShowApertureTab and ShowRefPositionTab
    // read the selection from the list and not from the record.
    list.ListIndex = index;
    switch (tab_) {
        case PlotTab: PlotSetClick(group, index); break;
        case CrosshairTab:
            // Turns the row into a calculation key: position row 1 is the peak and row 2 the
            // centroid, angle row 1 is the ellipticity angle, and row 0 gives 0 for the user's own
            // value.
            if (group == 0)
                work_.Crosshair.PosTrack = kPositionTrackKeys[size_t(std::min(index, 2))];
            else
                work_.Crosshair.AngleTrack = index == 1 ? CalcKeys::ElliptAngle : int16_t(0);
            ApplyWorking();
            break;
        case ApertureTab:
            if (group != 0) return;
            // The row is a valid index here, because FillSizeTrackList stops adding rows when the
            // key slots are used up.
            work_.Aperture.PosTrack = trackKeys_[size_t(index)];
            ApertureSizeFromCalc();
            break;
        case RefPositionTab:
            // The choice takes effect with "Set".
            if (group == 0) work_.RefPoint.PosTrack = int16_t(index);
            break;
        default: return;
    }
    UpdateUI();
}

void ViewDialog::PlotSetClick(int group, int index) {
    // The first group holds the construction type or the data points, the second the movement or
    // the plot centre. A contour plot has neither list, so it returns without sending anything.
    PlotSpec& p = work_.Plot;
    if (p.Type == kPlotThreeD) {
        (group == 0 ? p.Type3D : p.Rotate) = int16_t(index);
    } else if (p.Type == kPlotPolar) {
        (group == 0 ? p.PolarPoints : p.PolarCenter) = int16_t(index);
        Capture::Links().SendPolarPoints(p.PolarPoints);
        // Runs while PolarCenter still holds the row just chosen, so it has to stay before the
        // reset to 0 below.
        Results::ComputePolarStatistics(p, true);
        // "Current" moves the user coordinate to the current sample once.
        if (p.PolarCenter == 2) p.PolarCenter = 0;
    } else {
        return;
    }
    ApplyWorking();
}

void ViewDialog::cmdSet_Click(int group) {
    if (!loaded_) return;
    if (tab_ == CrosshairTab && group == 1) {
        // Both fields are cleared: Angle is the one on display, and FixedAngle is the one that
        // spin steps move.
        work_.Crosshair.Angle = work_.Crosshair.FixedAngle = 0;
        ApplyWorking();
    } else if (tab_ == RefPositionTab && group == 0) {
        // Uses the working record, in which cboSet_Click has stored the chosen position without
        // applying it.
        SetReferenceAt(work_.RefPoint);
        ApplyWorking();
    } else {
        return;
    }
    UpdateUI();
}

void ViewDialog::cboAttrib_Click(int list, int index) {
    if (!loaded_ || filling_ || attribBusy_ || list < 0 || list > 1) return;
    if (index < 0 || index >= int(attrib_[size_t(list)].Items.size())) return;
    // Setting a row can raise this event again, for instance when PlotAttribClick moves the second
    // list. The flag makes such a nested call return without changing the record.
    attribBusy_ = true;
    attrib_[size_t(list)].ListIndex = index;
    switch (tab_) {
        case PlotTab: PlotAttribClick(list, index); break;
        case CrosshairTab:
            if (list == 0) work_.Crosshair.Color = int16_t(index);
            ApplyWorking();
            break;
        case ProfileTab:
        case RefProfileTab:
        case FitProfileTab:
            (list == 0 ? CurrentProfile().Color : CurrentProfile().LineStyle) = int16_t(index);
            ApplyWorking();
            break;
        case ApertureTab:
            if (list == 0) work_.Aperture.Color = int16_t(index);
            ApplyWorking();
            break;
        case RefPositionTab:
            if (list == 0) work_.RefPoint.Color = int16_t(index);
            ApplyWorking();
            break;
        default: break;
    }
    // Cleared before UpdateUI, which guards its own changes to the lists with filling_.
    attribBusy_ = false;
    UpdateUI();
}

void ViewDialog::PlotAttribClick(int list, int index) {
    // On a polar plot the first list picks an object and the second one colours it. Picking row 3,
    // "Passing samples", brings up its colour; choosing colour 5 then sets that colour and the
    // target circle's to 5.
    PlotSpec& p = work_.Plot;
    if (p.Type == kPlotPolar) {
        if (list == 1) {
            PolarObjectColor(attrib_[0].ListIndex) = int16_t(index);
            // The passing samples and the target circle share a colour.
            if (attrib_[0].ListIndex == kPolarPassing) PolarTarget.Color = int16_t(index);
        } else {
            attrib_[1].ListIndex = PolarObjectColor(index);
        }
    } else if (list == 0) {
        p.ColorScale = int16_t(index);
    } else {
        p.ColorStyle = int16_t(index);
    }
    ApplyWorking();
    Redraw();
    if (p.Type != kPlotPolar) {
        // A variable is needed because the setting is passed by address, like the records.
        int16_t on = 1;
        const int16_t s =
            int16_t(ZerudeHandler(gnVM_COLORBAR_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&on)));
        if (s != 0) Globals::ShowViewError(s);
    }
}

// ---------------------------------------------------------------- text entry

void ViewDialog::txtValue_KeyPress(int box, int16_t& key) const {
    if (box < 0 || box > 3) return;
    // The filter edits the key in place, so a character that does not fit the tab's kind of number
    // can be stopped before it reaches the box. The record is not touched.
    switch (tab_) {
        case PlotTab:
            if (work_.Plot.Type == kPlotPolar) {
                // Polar plots hide the first two boxes, so the unit filter is needed for the two
                // centre coordinates.
                if (box >= 2) Units::FilterUnitKeyPress(PositionUnit(), key);
            } else {
                Units::FilterIntegerKey(key);
            }
            break;
        case CrosshairTab:
            // Box 2 holds the angle and takes degrees; the position boxes follow the global
            // position unit.
            if (box == 2)
                Units::FilterUnitKeyPress(degreeUnit_, key);
            else
                Units::FilterUnitKeyPress(PositionUnit(), key);
            break;
        case ApertureTab: Units::FilterUnitKeyPress(Units::GetUnitRecord(work_.Aperture.ShapeBlock.UnitId), key); break;
        case RefPositionTab: Units::FilterUnitKeyPress(PositionUnit(), key); break;
        case InclusionTab: Units::FilterIntegerKey(key); break;
        default: break;
    }
}

void ViewDialog::SetValueText(int box, const std::string& text) {
    // Stores the text without parsing it; the number is read at a commit. Changes that arrive
    // while the dialog fills its own boxes are ignored.
    if (box < 0 || box > 3 || filling_) return;
    value_[size_t(box)].Text = text;
}

// Compares texts and not numbers, so typing the same characters again is no edit, while "5.0" in
// place of "5" is one.
bool ViewDialog::Edited(int box) const {
    return box >= 0 && box <= 3 && value_[size_t(box)].Text != shown_[size_t(box)];
}

// A box whose text is as it was shown commits nothing: parsing the shown
// text again would round the value it came from.
bool ViewDialog::CommitEdited(int box) {
    if (!Edited(box)) return false;
    // Marked as shown before the commit, so the box no longer counts as edited and the next
    // refresh may replace what was typed with the record's formatted value. Text that could not be
    // read disappears the same way.
    shown_[size_t(box)] = value_[size_t(box)].Text;
    Commit(box);
    return true;
}

bool ViewDialog::CommitTyped() {
    bool any = false;
    // The commit stands to the left of the ||. The other way round, the first committed box would
    // end the evaluation and the later boxes would be skipped.
    for (int b = 0; b < 4; ++b) any = CommitEdited(b) || any;
    return any;
}

void ViewDialog::txtValue_LostFocus(int box) {
    if (!loaded_ || filling_ || box < 0 || box > 3) return;
    CommitEdited(box);
    // Runs even when nothing was committed, so leaving a box also redraws the image.
    UpdateUI();
}

// The profile tabs show no value boxes and therefore have no case here.
void ViewDialog::Commit(int box) {
    switch (tab_) {
        case PlotTab: CommitPlot(box); break;
        case CrosshairTab: CommitCrosshair(box); break;
        case ApertureTab: CommitAperture(box); break;
        case RefPositionTab: CommitRefPosition(box); break;
        case InclusionTab: CommitInclusion(box); break;
        default: break;
    }
}

void ViewDialog::CommitPlot(int box) {
    PlotSpec& p = work_.Plot;
    const std::string& text = value_[size_t(box)].Text;
    if (p.Type == kPlotThreeD) {
        double number = 0;
        // Text that is no number leaves the value as it was.
        if (!PlainValue(text, number)) return;
        // Clamped before the cast so that a huge number cannot overflow the 16-bit field: 700
        // becomes 500 and 12.4 becomes 12. ValidatePlotConfig corrects the record further when it
        // is applied.
        const int16_t whole = int16_t(std::nearbyint(std::clamp(number, 0.0, 500.0)));
        // Listed in box order, which has to match the order in ShowPlotTab and StepPlot.
        int16_t* fields[4] = {&p.NumberOfLines, &p.NumberOfColors, &p.Theta, &p.Phi};
        *fields[box] = whole;
    } else if (p.Type == kPlotPolar && box >= 2) {
        UnitRecord position = PositionUnit();
        // The image sets the limits. The highest position is one pixel short of the full size: a
        // SizeX of 1000 with a PixelWidth of 10 allows up to 990.
        const ImageRecord& im = Image();
        if (box == 2)
            p.PolarUserX = ClampedTo(Units::ParseValueX(text, position), 0, im.SizeX - im.PixelWidth);
        else
            p.PolarUserY = ClampedTo(Units::ParseValueY(text, position), 0, im.SizeY - im.PixelHeight);
    } else {
        return;
    }
    ApplyWorking();
}

void ViewDialog::CommitCrosshair(int box) {
    CrosshairSpec& c = work_.Crosshair;
    const std::string& text = value_[size_t(box)].Text;
    const ImageRecord& im = Image();
    UnitRecord position = PositionUnit();
    switch (box) {
        // The value goes into both fields, so the position on display and the fixed one that spin
        // steps start from stay equal.
        case 0: c.FixedPosX = c.X = ClampedTo(Units::ParseValueX(text, position), 0, im.SizeX - im.PixelWidth); break;
        case 1: c.FixedPosY = c.Y = ClampedTo(Units::ParseValueY(text, position), 0, im.SizeY - im.PixelHeight); break;
        // The angle is held between -45 and 45 degrees, so a typed 60 becomes 45.
        case 2: c.FixedAngle = c.Angle = ClampedTo(Units::ParseValueX(text, degreeUnit_), -45, 45); break;
        default: return;
    }
    ApplyWorking();
}

void ViewDialog::CommitAperture(int box) {
    ApertureShape& b = work_.Aperture.ShapeBlock;
    const std::string& text = value_[size_t(box)].Text;
    const ImageRecord& im = Image();
    // Text is read in the shape's own unit, the one ShowApertureTab used for the caption and the
    // number. A size is then held between ten pixels and the whole image: with a PixelWidth of 5
    // the smallest width is 50.
    UnitRecord unit = Units::GetUnitRecord(b.UnitId);
    if (box == 0)
        b.FixedWidth = b.Width = ClampedTo(Units::ParseValueX(text, unit), 10.0f * im.PixelWidth, im.SizeX);
    else if (box == 1)
        b.FixedHeight = b.Height = ClampedTo(Units::ParseValueY(text, unit), 10.0f * im.PixelHeight, im.SizeY);
    else
        return;
    ApplyWorking();
}

void ViewDialog::CommitRefPosition(int box) {
    RefPointSpec& r = work_.RefPoint;
    const std::string& text = value_[size_t(box)].Text;
    const ImageRecord& im = Image();
    UnitRecord position = PositionUnit();
    // The field and its new value are worked out first, so that one comparison below serves both
    // coordinates.
    float* field = nullptr;
    float value = 0;
    if (box == 0) {
        field = &r.X;
        value = ClampedTo(Units::ParseValueX(text, position), 0, im.SizeX - im.PixelWidth);
    } else if (box == 1) {
        field = &r.Y;
        value = ClampedTo(Units::ParseValueY(text, position), 0, im.SizeY - im.PixelHeight);
    } else {
        return;
    }
    // A value that is unchanged after reading and clamping is not sent again.
    if (value == *field) return;
    *field = value;
    ApplyWorking();
}

void ViewDialog::CommitInclusion(int box) {
    ApertureSpec& i = work_.Inclusion;
    // Box order: centre X, centre Y, width, height, the same as in ShowInclusionTab.
    float* fields[4] = {&i.X, &i.Y, &i.ShapeBlock.Width, &i.ShapeBlock.Height};
    double number = 0;
    // Text that is no number (an empty box, pasted text) leaves the value.
    if (!PlainValue(value_[size_t(box)].Text, number)) return;
    // A finite double can still be too large for a float, so it is cut to a range that fits before
    // the conversion.
    const float value = float(std::clamp(number, -1e9, 1e9));
    if (value == *fields[box]) return;
    *fields[box] = value;
    ApplyWorking();
}

// ---------------------------------------------------------------- spin steps

void ViewDialog::StepValue(int16_t direction, int box) {
    if (!loaded_ || filling_ || box < 0 || box > 3) return;
    // An untouched box steps from the value it shows, as a commit of its
    // text would have made it, without the text's rounding.
    if (!CommitEdited(box)) {
        CrosshairSpec& c = work_.Crosshair;
        ApertureShape& a = work_.Aperture.ShapeBlock;
        // Steps move the Fixed fields, so these first take the value on display. If a tracked X
        // stands at 120 while FixedPosX still holds 80, the step starts from 120.
        if (tab_ == CrosshairTab && box == 0) c.FixedPosX = c.X;
        if (tab_ == CrosshairTab && box == 1) c.FixedPosY = c.Y;
        if (tab_ == CrosshairTab && box == 2) c.FixedAngle = c.Angle;
        if (tab_ == ApertureTab && box == 0) a.FixedWidth = a.Width;
        if (tab_ == ApertureTab && box == 1) a.FixedHeight = a.Height;
    }
    switch (tab_) {
        case PlotTab: StepPlot(direction, box); break;
        case CrosshairTab:
        case ApertureTab:
        case RefPositionTab: StepUnitValue(direction, box); break;
        case InclusionTab: StepInclusion(box); break;
        default: break;
    }
    // The step has written new text into the box. Copying it here keeps that text from counting as
    // typed, which would parse it and round the value.
    shown_[size_t(box)] = value_[size_t(box)].Text;
    // A step tells the listener directly and does not go through UpdateUI, so the other controls
    // are not refreshed on this path.
    Notify();
}

void ViewDialog::StepPlot(int16_t direction, int box) {
    PlotSpec& p = work_.Plot;
    if (p.Type == kPlotThreeD) {
        int16_t* fields[4] = {&p.NumberOfLines, &p.NumberOfColors, &p.Theta, &p.Phi};
        Globals::StepInteger(direction, *fields[box]);
        ApplyWorking();
        // Written after ApplyWorking, so the box shows the number that validation left in the
        // record and not the raw step.
        value_[size_t(box)].Text = PlainNumber(*fields[box]);
    } else if (p.Type == kPlotPolar && box >= 2) {
        UnitRecord position = PositionUnit();
        const ImageRecord& im = Image();
        if (box == 2) {
            Globals::SpinValue(direction, p.PolarUserX, position);
            // The step itself does not know the image, so the result is held to the same limits as
            // a typed coordinate.
            Globals::ClampSingle(p.PolarUserX, 0, im.SizeX - im.PixelWidth);
            value_[2].Text = Units::FormatValueX(p.PolarUserX, position);
        } else {
            Globals::SpinValue(direction, p.PolarUserY, position);
            Globals::ClampSingle(p.PolarUserY, 0, im.SizeY - im.PixelHeight);
            value_[3].Text = Units::FormatValueY(p.PolarUserY, position);
        }
    }
}

void ViewDialog::StepUnitValue(int16_t direction, int box) {
    UnitRecord position = PositionUnit();
    if (tab_ == CrosshairTab) {
        CrosshairSpec& c = work_.Crosshair;
        if (box == 0) {
            Globals::SpinValue(direction, c.FixedPosX, position);
            // The fixed value is stepped and then copied to the active one, so the two stay equal,
            // as they do after a typed entry.
            c.X = c.FixedPosX;
        } else if (box == 1) {
            Globals::SpinValue(direction, c.FixedPosY, position);
            c.Y = c.FixedPosY;
        } else if (box == 2) {
            Globals::SpinValue(direction, c.FixedAngle, degreeUnit_);
            c.Angle = c.FixedAngle;
        } else {
            return;
        }
        ApplyWorking();
        // Formatted from the active field after it was applied, so a correction made by the
        // validation shows at once.
        value_[size_t(box)].Text = box == 0   ? Units::FormatValueX(c.X, position)
                                   : box == 1 ? Units::FormatValueY(c.Y, position)
                                              : Units::FormatValueX(c.Angle, degreeUnit_);
    } else if (tab_ == ApertureTab) {
        ApertureShape& b = work_.Aperture.ShapeBlock;
        // Each shape names its own unit, so the step and the text both use that one and not the
        // position unit.
        UnitRecord unit = Units::GetUnitRecord(b.UnitId);
        if (box == 0) {
            Globals::SpinValue(direction, b.FixedWidth, unit);
            b.Width = b.FixedWidth;
        } else if (box == 1) {
            Globals::SpinValue(direction, b.FixedHeight, unit);
            b.Height = b.FixedHeight;
        } else {
            return;
        }
        ApplyWorking();
        value_[size_t(box)].Text = box == 0 ? Units::FormatValueX(b.Width, unit) : Units::FormatValueY(b.Height, unit);
    } else {
        // The remaining tab is the reference position. Its coordinates are stepped directly,
        // without a separate fixed copy.
        RefPointSpec& r = work_.RefPoint;
        if (box == 0)
            Globals::SpinValue(direction, r.X, position);
        else if (box == 1)
            Globals::SpinValue(direction, r.Y, position);
        else
            return;
        ApplyWorking();
        value_[size_t(box)].Text = box == 0 ? Units::FormatValueX(r.X, position) : Units::FormatValueY(r.Y, position);
    }
}

void ViewDialog::StepInclusion(int box) {
    ApertureSpec& i = work_.Inclusion;
    float* fields[4] = {&i.X, &i.Y, &i.ShapeBlock.Width, &i.ShapeBlock.Height};
    *fields[box] = std::nearbyint(*fields[box]);
    ApplyWorking();
    value_[size_t(box)].Text = PlainNumber(*fields[box]);
}

// ---------------------------------------------------------------- commands

void ViewDialog::UpdateTextBox() {
    if (!loaded_ || filling_) return;
    // Drops the focus mark, commits whatever is still pending in the boxes and then shows the
    // result.
    focusedBox_ = -1;
    CommitTyped();
    UpdateUI();
}

bool ViewDialog::cmdCommand_Click(int16_t index) {
    if (!loaded_) return false;
    // What was typed commits first, whichever button was pressed.
    focusedBox_ = -1;
    // Refreshes only when something was committed. Without this step, a number typed just before
    // pressing OK without leaving the box would be lost.
    if (!filling_ && CommitTyped()) UpdateUI();
    // With locked settings, OK needs authorization. A refusal turns it into Cancel, so the changes
    // that were applied while the dialog was open are taken back as well.
    if (index == OK && gbSettingsLocked && !Tools::AuthorizeProtectedAction()) index = Cancel;
    switch (index) {
        case OK: {
            switch (tab_) {
                case PlotTab:
                    SetPlotConfig(work_.Plot);
                    // Laid out again after the plot record has been set, so the window follows the
                    // new settings.
                    ViewWindow::Relayout();
                    Capture::Links().UpdatePolarStatistics();
                    break;
                case CrosshairTab: SetCrosshairConfig(work_.Crosshair); break;
                case ProfileTab: SetProfileConfig(work_.Profile); break;
                case RefProfileTab: SetRefProfileConfig(work_.RefProfile); break;
                case FitProfileTab: SetFitProfileConfig(work_.FitProfile); break;
                case ApertureTab: SetApertureConfig(work_.Aperture); break;
                case RefPositionTab:
                    SetRefPositionConfig(work_.RefPoint);
                    // The statistics are redone once the new reference position is in place, and
                    // their display is refreshed if it is on.
                    Results::RedoStatistics();
                    if (Capture::Links().IsStatsOn()) Capture::Links().ShowStatistics();
                    break;
                case InclusionTab: SetInclusionConfig(work_.Inclusion); break;
                default: break;
            }
            // Reads the working record, so it comes while the dialog is still loaded.
            WarnCalculationsOff(tab_);
            // The changes stay applied; a failed store is told, not hidden.
            if (PrintScreen::SaveViewSettings(Brixel::gsMainIniPath) != 0)
                Ports::MsgBox("The view settings could not be stored in the settings file " + Brixel::gsMainIniPath +
                                  ". They stay in use until the program ends.",
                              Ports::vbOKOnly | Ports::vbExclamation, Version::kProgramTitle);
            Unload();
            return true;
        }
        case Cancel:
            // Also undoes text committed at the top of this method. The refresh has to come before
            // Unload, because UpdateUI does nothing once loaded_ is false.
            ApplySaved();
            UpdateUI();
            Unload();
            return true;
        case Help: Ports::Ui().ShowHelp(kHelpTopic); return false;
        default: return false;
    }
}

// Tells the user when a crosshair or fit profile is switched on but depends on a calculation that
// is off. It informs and changes nothing.
void ViewDialog::WarnCalculationsOff(int16_t tab) {
    std::string lines;
    // Gives an empty string for a calculation that is on, so an empty result after both additions
    // means that there is nothing to tell.
    auto offLine = [](int16_t key) -> std::string {
        const int16_t index = calcs::CalcIndexFromKey(key);
        return calcs::IsCalcOn(index) ? std::string() : calcs::GetCalcLabel(index) + " is OFF.\n";
    };
    if (tab == CrosshairTab && FromBool16(work_.Crosshair.On)) {
        // Key 0 means that the user sets the value, so no calculation is involved and none is
        // looked up.
        if (work_.Crosshair.PosTrack != 0) lines += offLine(work_.Crosshair.PosTrack);
        if (work_.Crosshair.AngleTrack != 0) lines += offLine(work_.Crosshair.AngleTrack);
    } else if (tab == FitProfileTab && FromBool16(work_.FitProfile.On) && work_.FitProfile.Type == 1) {
        // One calculation stands for the whole Gaussian fit here, and the message speaks of all of
        // them.
        const int16_t index = calcs::CalcIndexFromKey(CalcKeys::GaussProfileX);
        if (!calcs::IsCalcOn(index)) lines = "All " + calcs::GetCalcLabel(index) + " calculations" + " are OFF." + "\n";
    }
    if (lines.empty()) return;
    Ports::MsgBox("Currently...\n\n" + lines +
                      "\nRemember to turn the Calculation(s) ON, using the Calculation command under the Analysis "
                      "Menu.",
                  Ports::vbOKOnly | Ports::vbInformation, "Tip");
}

void ViewDialog::XHairRotate(int16_t) {}

void ViewDialog::OKFromToolBar(int16_t listIndex) {
    if (!loaded_) return;
    CrosshairSpec& c = work_.Crosshair;
    // Entries 1 and 2 follow the order of kPositionTracks, peak and then centroid. Another entry
    // switches the crosshair on without changing what it tracks.
    if (listIndex == 1)
        c.PosTrack = CalcKeys::PeakLocation;
    else if (listIndex == 2)
        c.PosTrack = CalcKeys::Centroid;
    c.On = Flag(true);
    Crosshair.On = Flag(true);
    // Validates and sends the crosshair directly, because ApplyWorking sends the record of the
    // current tab, which may be another one.
    ValidateCrosshairConfig(c);
    SetCrosshairConfig(c);
    UpdateUI();
}

}  // namespace View
