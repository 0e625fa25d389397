/*
 * Edits one of two optics values as text and stores it on OK. Load builds the item from the
 * current links, key and focus calls feed its ValueEntry, and Click first takes any text still
 * being typed and then acts on the button. Nothing reaches the camera description or the image
 * record before Ok, which writes both and then refreshes what depends on them.
 */
#include "core/FrontEndDialog.h"

#include "core/CoreLinks.h"
#include "core/Trace.h"
#include "core/Ports.h"
#include "core/Setup.h"
#include "core/Tools.h"
#include "core/Units.h"

int16_t gnFrontEndItem = 0;

// Any item other than FocalLengthItem gives the scale factor.
FrontEndDialog::ItemSpec FrontEndDialog::MakeItem(int16_t item, float scaleFactor, float focalLength) {
    ItemSpec desc;
    if (item == FocalLengthItem) {
        // Centimetres as the lens sees them: the table's factor carries the
        // scale factor (1 when none is set), which the focal length must not.
        UnitRecord cm = Units::GetUnitRecord(103);
        // With a scale factor of 2, a table factor of 0.0002 would become 0.0001. A scale factor
        // of 0 counts as 1, which also avoids dividing by zero.
        cm.FactorX = static_cast<float>(cm.FactorX / (scaleFactor == 0.0f ? 1.0 : double(scaleFactor)));
        desc.Label = "Focal Length";
        desc.HelpContext = 344;
        desc.Directions = "Use the Focal Length parameter if a lens is being used with this camera to measure divergence.";
        // The focal length is handed over in micrometres, as the links give it; in that unit 10000
        // is 1 cm and 100000000 is 10000 cm.
        desc.Entry = ValueEntry(cm, focalLength, 10000.0f, 100000000.0f);
    } else {
        // The scale factor has no unit, so the record is built here with factors of 1 instead of
        // coming from the unit table.
        UnitRecord plain{};
        plain.Digits = 11;
        plain.Decimals = 5;
        plain.FactorX = 1.0f;
        plain.FactorY = 1.0f;
        desc.Label = "Scale Factor";
        desc.HelpContext = 342;
        desc.Directions =
            "The Pixel sizes are multiplied by the Scale Factor to account for any magnification or reduction in "
            "the beam.";
        desc.Entry = ValueEntry(plain, scaleFactor, 0.00001f, 99999.0f);
    }
    return desc;
}

FrontEndDialog::FrontEndDialog(int16_t item) : item_(item == FocalLengthItem ? FocalLengthItem : ScaleFactorItem) {}

// Must run before the dialog is used: until then spec_ has no label, range or value.
void FrontEndDialog::Load() {
    Ports::Ui().SetBusyCursor(true);
    Links::CoreLinks& links = Links::Core();
    spec_ = MakeItem(item_, links.ScaleFactor(), links.FocalLength());
    Ports::Ui().SetBusyCursor(false);
}

void FrontEndDialog::FocusValue() { valueHasFocus_ = true; }

void FrontEndDialog::KeyPress(int16_t& key) { spec_.Entry.FilterKey(key); }

void FrontEndDialog::LeaveValue(const std::string& text) {
    valueHasFocus_ = false;
    spec_.Entry.Commit(text);
}

// Cancel also commits the typed text, but only to the entry in this object; the links stay
// untouched.
void FrontEndDialog::Click(int16_t button, const std::string& text) {
    // The focus moves to OK first, so a value still being typed is taken.
    if (valueHasFocus_) LeaveValue(text);
    switch (button) {
        case OK:
            Ok();
            break;
        case Cancel:
            closed_ = true;
            break;
        case Help:
            Ports::Ui().ShowHelp(kHelpTopic);
            break;
        default:
            View::DebugTrace(Caption() + ": An Unprogrammed Command Button has been used!");
            break;
    }
}

// The dialog closes even when authorization is refused; the value is then dropped.
void FrontEndDialog::Ok() {
    closed_ = true;
    if (!Tools::AuthorizeProtectedAction()) return;
    Links::CoreLinks& links = Links::Core();
    const float value = spec_.Entry.Value();
    // May be null before an image record exists; the camera description is still updated.
    ImageRecord* image = links.CurrentImage();
    if (item_ == ScaleFactorItem) {
        links.SetScaleFactor(value);
        if (image) image->ScaleFactor = value;
    } else {
        links.SetFocalLength(value);
        if (image) image->FocalLength = value;
    }
    // The new value must be stored before this call, and the displays follow it so that they show
    // results in the new factors.
    Setup::UpdateConversionFactors();
    links.ApplyCalcCatalogue();
    links.ShowSampleResults();
    links.UpdatePolarStatistics();
}
