/*
 * Plays the calculations library for the tests, answering its command interface from a catalogue
 * and raw values that a test sets. A test adds groups and items and scripts their next values; a
 * group calculation then copies those values into the results and formats them. Every command
 * comes in through one static entry, which logs it and hands it to the dispatcher. Groups and
 * items are found by a 16-bit key with the group number in the high byte and the item number in
 * the low byte, both counted from 1. Statistics build up inside the result records until a reset
 * command clears them. All state sits in a single process-wide object, so tests must reset it
 * between runs.
 */
#include "FakeCalcLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace fakecalc {
namespace {

// Converted to float once, so that the exact comparisons with raw values, which are floats too,
// can match.
constexpr float kInvalid = float(kInvalidValue);

// Tests for the invalid marker before scaling, since a scaled marker would no longer compare
// equal. Raw 1.5 with factor 2 and 3 decimals gives "3.000".
std::string Number(float raw, float factor, int decimals) {
    if (raw == kInvalid) return "Invalid";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, double(raw) * factor);
    return buf;
}

// Copies at most 39 characters, so the last byte stays zero and the text is terminated; clearing
// first removes the rest of a longer earlier text. Taking the array by reference keeps sizeof at
// 40 instead of a pointer's size.
void PutText(char (&text)[40], const std::string& s) {
    std::memset(text, 0, sizeof text);
    std::memcpy(text, s.data(), std::min(s.size(), sizeof text - 1));
}

// Nothing is outside while PFOn is off. When it is on, an invalid value fails and the limits
// themselves pass: with 1 to 5, 5 is inside and 5.1 is not. The raw value is compared, before any
// unit factor.
bool Outside(const CalcItem& item, int i, float raw) {
    return item.PFOn && (raw == kInvalid || raw < item.PFMin[i] || raw > item.PFMax[i]);
}

// Clears only the running figures; raw values, text and pass flags stay. The zeroed extremes are
// not a starting value: a count of 0 makes the next sample replace them.
void ResetStats(CalcResult& r) {
    switch (r.Kind) {
        case ResultScalar: {
            auto& s = r.Scalar;
            s.Count = 0, s.Min = s.Max = 0, s.Sum = s.SumSq = 0;
            break;
        }
        case ResultPair: {
            auto& p = r.Pair;
            p.Count = 0;
            for (int i = 0; i < 2; ++i) p.Min[i] = p.Max[i] = 0, p.Sum[i] = p.SumSq[i] = 0;
            break;
        }
        case ResultTriple: {
            auto& t = r.Triple;
            t.Count = 0;
            for (int i = 0; i < 3; ++i) t.Min[i] = t.Max[i] = 0, t.Sum[i] = t.SumSq[i] = 0;
            break;
        }
        case ResultPosition: {
            auto& p = r.Position;
            p.Count = 0;
            p.MinX = p.MinY = p.MinR = p.MaxX = p.MaxY = p.MaxR = 0;
            p.SumX = p.SumY = p.SumR = p.SumSqX = p.SumSqY = p.SumSqR = 0;
            break;
        }
        default: break;
    }
}

// The target's kind decides which fields are read from the source, so both records must be of one
// kind; the add-statistics command checks this before calling.
void CopyStats(CalcResult& to, const CalcResult& from) {
    // Everything but the kind, flags, raw and display values and the text.
    switch (to.Kind) {
        case ResultScalar:
            to.Scalar.Min = from.Scalar.Min, to.Scalar.Max = from.Scalar.Max;
            to.Scalar.Sum = from.Scalar.Sum, to.Scalar.SumSq = from.Scalar.SumSq, to.Scalar.Count = from.Scalar.Count;
            break;
        case ResultPair:
            std::memcpy(to.Pair.Min, from.Pair.Min, sizeof to.Pair.Min);
            std::memcpy(to.Pair.Max, from.Pair.Max, sizeof to.Pair.Max);
            std::memcpy(to.Pair.Sum, from.Pair.Sum, sizeof to.Pair.Sum);
            std::memcpy(to.Pair.SumSq, from.Pair.SumSq, sizeof to.Pair.SumSq);
            to.Pair.Count = from.Pair.Count;
            break;
        case ResultTriple:
            std::memcpy(to.Triple.Min, from.Triple.Min, sizeof to.Triple.Min);
            std::memcpy(to.Triple.Max, from.Triple.Max, sizeof to.Triple.Max);
            std::memcpy(to.Triple.Sum, from.Triple.Sum, sizeof to.Triple.Sum);
            std::memcpy(to.Triple.SumSq, from.Triple.SumSq, sizeof to.Triple.SumSq);
            to.Triple.Count = from.Triple.Count;
            break;
        case ResultPosition: {
            auto& t = to.Position;
            const auto& f = from.Position;
            t.MinX = f.MinX, t.MinY = f.MinY, t.MinR = f.MinR, t.MaxX = f.MaxX, t.MaxY = f.MaxY, t.MaxR = f.MaxR;
            t.SumX = f.SumX, t.SumY = f.SumY, t.SumR = f.SumR;
            t.SumSqX = f.SumSqX, t.SumSqY = f.SumSqY, t.SumSqR = f.SumSqR;
            t.Count = f.Count;
            break;
        }
        default: break;
    }
}

// Moves the measured values alone. Text and pass flags of the target stay as they were until
// Format runs on it.
void TakeRaw(CalcResult& to, const CalcResult& from) {
    switch (to.Kind) {
        case ResultScalar: to.Scalar.Raw = from.Scalar.Raw; break;
        case ResultPair: std::memcpy(to.Pair.Raw, from.Pair.Raw, sizeof to.Pair.Raw); break;
        case ResultTriple: std::memcpy(to.Triple.Raw, from.Triple.Raw, sizeof to.Triple.Raw); break;
        case ResultPosition:
            to.Position.X = from.Position.X, to.Position.Y = from.Position.Y, to.Position.R = from.Position.R;
            break;
        default: break;
    }
}

// One value into running extremes and sums. The result records are packed,
// so their 64-bit fields are read and written by value, never bound.
struct Sums {
    float Min, Max;
    double Sum, SumSq;
};
// Here n is the count before this value, and at 0 the value becomes both extremes whatever s held.
// Feeding 4 and then -2 gives min -2, max 4, sum 2 and sum of squares 20. The square is taken in
// double to keep precision a float product would lose.
Sums Running(int32_t n, float value, Sums s) {
    if (n == 0 || value < s.Min) s.Min = value;
    if (n == 0 || value > s.Max) s.Max = value;
    s.Sum += value;
    s.SumSq += double(value) * value;
    return s;
}

}  // namespace

// Rebuilds the text and pass flags from the raw values, which it never changes, so it can run
// again with other units or another reference point. A pass flag is 1 unless the limits are on and
// the value breaks them.
void Format(const CalcItem& item, const ImageRecord* image, CalcResult& r) {
    const int d = item.Unit.Decimals;
    const float fx = item.Unit.FactorX, fy = item.Unit.FactorY;
    switch (r.Kind) {
        case ResultScalar:
            PutText(r.Scalar.Text, Number(r.Scalar.Raw, fx, d));
            r.Scalar.Pass = Outside(item, 0, r.Scalar.Raw) ? 0 : 1;
            break;
        case ResultPair:
            // A pair scales its second value by the Y factor; a triple uses the X factor for all
            // three.
            PutText(r.Pair.Text, Number(r.Pair.Raw[0], fx, d) + ", " + Number(r.Pair.Raw[1], fy, d));
            for (int i = 0; i < 2; ++i) r.Pair.Pass[i] = Outside(item, i, r.Pair.Raw[i]) ? 0 : 1;
            break;
        case ResultTriple:
            PutText(r.Triple.Text, Number(r.Triple.Raw[0], fx, d) + ", " + Number(r.Triple.Raw[1], fx, d) + ", " +
                                       Number(r.Triple.Raw[2], fx, d));
            for (int i = 0; i < 3; ++i) r.Triple.Pass[i] = Outside(item, i, r.Triple.Raw[i]) ? 0 : 1;
            break;
        case ResultPosition: {
            auto& p = r.Position;
            // With the reference point on, the position is shown relative to it and Y changes
            // sign. Reference (10, 20) and position (13, 16) give dx 3, dy 4 and radius 5, which
            // reads "(3.000, 4.000) 5.000" at factor 1 and 3 decimals. Without a reference the raw
            // X and Y are used as they are. The shown radius is computed here and not taken from
            // the raw R.
            const bool ref = image && image->RefPoint && image->RefPoint->On;
            const float dx = ref ? p.X - image->RefPoint->X : p.X;
            const float dy = ref ? image->RefPoint->Y - p.Y : p.Y;
            const float rr = std::sqrt(dx * dx + dy * dy);
            PutText(p.Text, "(" + Number(dx, fx, d) + ", " + Number(dy, fy, d) + ") " + Number(rr, fx, d));
            // The limit is a circle around the configured centre with PFMax[0] as its radius,
            // measured in the same shifted coordinates as the text; a point on the edge passes.
            const float ex = dx - item.PFCenterX, ey = dy - item.PFCenterY;
            p.Pass = item.PFOn && std::sqrt(ex * ex + ey * ey) > item.PFMax[0] ? 0 : 1;
            break;
        }
        default: break;
    }
}

// Adds the raw values of v to the running figures of t, which must be of the same kind. The count
// goes up once per sample, after all components, so that each component sees the same count and
// the first sample seeds every extreme.
void AddStats(CalcResult& t, const CalcResult& v) {
    switch (t.Kind) {
        case ResultScalar: {
            auto& a = t.Scalar;
            const Sums s = Running(a.Count, v.Scalar.Raw, Sums{a.Min, a.Max, a.Sum, a.SumSq});
            a.Min = s.Min, a.Max = s.Max, a.Sum = s.Sum, a.SumSq = s.SumSq;
            ++a.Count;
            break;
        }
        case ResultPair:
            for (int i = 0; i < 2; ++i) {
                auto& a = t.Pair;
                const Sums s = Running(a.Count, v.Pair.Raw[i], Sums{a.Min[i], a.Max[i], a.Sum[i], a.SumSq[i]});
                a.Min[i] = s.Min, a.Max[i] = s.Max, a.Sum[i] = s.Sum, a.SumSq[i] = s.SumSq;
            }
            ++t.Pair.Count;
            break;
        case ResultTriple:
            for (int i = 0; i < 3; ++i) {
                auto& a = t.Triple;
                const Sums s = Running(a.Count, v.Triple.Raw[i], Sums{a.Min[i], a.Max[i], a.Sum[i], a.SumSq[i]});
                a.Min[i] = s.Min, a.Max[i] = s.Max, a.Sum[i] = s.Sum, a.SumSq[i] = s.SumSq;
            }
            ++t.Triple.Count;
            break;
        case ResultPosition: {
            auto& p = t.Position;
            const auto& q = v.Position;
            // Extremes of a position go by R alone, and X and Y are those of the sample that had
            // that R. After (3, 4, 5) and (6, 0, 6) the minimum is (3, 4, 5), although the
            // smallest Y was 0. On equal R the earlier sample stays.
            if (p.Count == 0 || q.R < p.MinR) p.MinX = q.X, p.MinY = q.Y, p.MinR = q.R;
            if (p.Count == 0 || q.R > p.MaxR) p.MaxX = q.X, p.MaxY = q.Y, p.MaxR = q.R;
            p.SumX += q.X, p.SumY += q.Y, p.SumR += q.R;
            p.SumSqX += double(q.X) * q.X, p.SumSqY += double(q.Y) * q.Y, p.SumSqR += double(q.R) * q.R;
            ++p.Count;
            break;
        }
        default: break;
    }
}

Library& Library::Get() {
    static Library library;
    return library;
}

// Static, so that its address can serve as the library's entry function. The call is logged before
// it is handled, so rejected commands are counted too.
int16_t Library::Entry(int16_t command, intptr_t argument, intptr_t kind, void* record) {
    Library& l = Get();
    l.Calls.push_back(Call{command, argument, kind});
    return l.Dispatch(command, argument, kind, record);
}

// Drops the whole catalogue, which ends the life of every group, item and result a test still
// holds a reference to, and returns the settings to one category and no completed calibration.
void Library::Reset() {
    groups_.clear();
    Calls.clear();
    SettingsPaths.clear();
    RecalibrateSeen.clear();
    Categories = 1;
    CompleteCalibration = false;
}

Group& Library::AddGroup(const std::string& name, bool showName, int16_t category) {
    Group g;
    // The group number goes in the high byte with the low byte zero: the first group gets 256, the
    // second 512.
    g.Record.Key = int16_t((groups_.size() + 1) * 256);
    g.Record.Active = 1;
    g.Record.ShowGroupName = showName ? 1 : 0;
    std::strncpy(g.Record.Name, name.c_str(), sizeof g.Record.Name - 1);
    g.Category = category;
    groups_.push_back(g);
    return groups_.back();
}

// The group is given by its number from 1, not by its key, and must have been added already.
// Items, results and next values grow together, so one index serves all three.
CalcItem& Library::AddItem(int group, const std::string& name, int16_t kind, int16_t unitId, const std::string& unitName) {
    Group& g = groups_[size_t(group - 1)];
    CalcItem item{};
    item.Category = g.Category;
    // The third item of group 2 gets 2 * 256 + 2 + 1 = 515. The low byte holds at most 255, so one
    // more item would run into the next group's keys.
    item.Key = int16_t(group * 256 + int(g.Items.size()) + 1);
    item.Shown = 1;
    item.CalcOn = 1;
    item.ResultKind = kind;
    item.PFKind = kind;
    item.Reserved0 = -1;
    std::strncpy(item.Name, name.c_str(), sizeof item.Name - 1);
    item.Unit.UnitId = unitId;
    std::strncpy(item.Unit.Name, unitName.c_str(), sizeof item.Unit.Name - 1);
    item.Unit.Digits = 9;
    item.Unit.Decimals = 3;
    item.Unit.FactorX = item.Unit.FactorY = 1.0f;
    item.Param0.Unit.Digits = 9;
    item.Param0.Unit.FactorX = item.Param0.Unit.FactorY = 1.0f;
    // Limits this wide let ordinary values pass until a test narrows them.
    for (int i = 0; i < 3; ++i) item.PFHigh[i] = 1e30f, item.PFMax[i] = 1e30f, item.PFMin[i] = -1e30f;
    g.Items.push_back(item);
    CalcResult r{};
    r.Kind = kind;
    g.Results.push_back(r);
    g.Next.emplace_back();
    g.Record.ItemCount = int16_t(g.Items.size());
    return g.Items.back();
}

// Accepts the key of a group or of any item in it, since the low byte is ignored: 512 and 515 both
// find group 2. The unsigned cast keeps a negative key from being sign-extended by the shift. A
// group with Known off is treated as if it did not exist.
Group* Library::FindGroup(int16_t key) {
    const int n = (uint16_t(key) >> 8) & 0xFF;
    if (n < 1 || n > int(groups_.size()) || !groups_[size_t(n - 1)].Known) return nullptr;
    return &groups_[size_t(n - 1)];
}

// Returns null for a group key, whose item number is 0. The result pointer is optional and is
// written only on success.
CalcItem* Library::FindItem(int16_t key, CalcResult** result) {
    Group* g = FindGroup(key);
    const int k = key & 0xFF;
    if (!g || k < 1 || k > int(g->Items.size())) return nullptr;
    if (result) *result = &g->Results[size_t(k - 1)];
    return &g->Items[size_t(k - 1)];
}

// Does no checking and ignores Known, so the key must name an item that was added, but the item of
// a hidden group can still be reached.
CalcItem& Library::Item(int16_t key) {
    const int n = (uint16_t(key) >> 8) & 0xFF;
    return groups_[size_t(n - 1)].Items[size_t((key & 0xFF) - 1)];
}

// The values stay until replaced: every later calculation of the group uses them again. A position
// takes them in the order X, Y, R.
void Library::SetNext(int16_t key, std::vector<float> raw) {
    const int n = (uint16_t(key) >> 8) & 0xFF;
    groups_[size_t(n - 1)].Next[size_t((key & 0xFF) - 1)] = std::move(raw);
}

// Refers to the library's own record, which the next calculation overwrites. The key must belong
// to an existing item of a known group, as the pointer is used unchecked.
CalcResult& Library::Latest(int16_t key) {
    CalcResult* r = nullptr;
    FindItem(key, &r);
    return *r;
}

int Library::CountCalls(int16_t command) const {
    return int(std::count_if(Calls.begin(), Calls.end(), [&](const Call& c) { return c.Command == command; }));
}

// Copies each item's scripted values into its result and formats it at once, so text and flags
// match the raw values. CalcOn is not consulted here.
void Library::Calculate(Group& g, const ImageRecord* image) {
    for (size_t i = 0; i < g.Items.size(); ++i) {
        CalcResult& r = g.Results[i];
        const std::vector<float>& v = g.Next[i];
        // Values the test did not give read as 0, so an item without a script still gets a defined
        // result.
        auto at = [&](size_t k) { return k < v.size() ? v[k] : 0.0f; };
        switch (r.Kind) {
            case ResultScalar: r.Scalar.Raw = at(0); break;
            case ResultPair: r.Pair.Raw[0] = at(0), r.Pair.Raw[1] = at(1); break;
            case ResultTriple: r.Triple.Raw[0] = at(0), r.Triple.Raw[1] = at(1), r.Triple.Raw[2] = at(2); break;
            case ResultPosition: r.Position.X = at(0), r.Position.Y = at(1), r.Position.R = at(2); break;
            default: break;
        }
        Format(g.Items[i], image, r);
    }
}

// Here kind carries the category number or the key, and the command decides what record points to.
// A rejected category or key returns its error code and leaves the caller's record untouched.
int16_t Library::Dispatch(int16_t command, intptr_t argument, intptr_t kind, void* record) {
    switch (command) {
        case gnCM_INIT: return CalcOk;
        case gnCM_SET_MODE:
            if (record) *static_cast<int16_t*>(record) = Categories;
            return CalcOk;
        case gnCM_CATEGORY_CONFIG: {
            if (kind < 1 || kind > Categories) return CalcUnknownCategory;
            auto* c = static_cast<CalcCategory*>(record);
            *c = CalcCategory{};
            c->Id = int16_t(kind);
            // Groups with Known off are counted as well, although looking them up by key fails.
            for (const Group& g : groups_)
                if (g.Category == kind) ++c->GroupCount;
            return CalcOk;
        }
        case gnCM_GROUP_CONFIG: {
            Group* g = FindGroup(int16_t(kind));
            if (!g) return CalcUnknownGroup;
            auto* rec = static_cast<CalcGroup*>(record);
            if (argument == gnCONFIG_GET) *rec = g->Record;
            // Only the two parameters can be set; key, name and item count stay as the catalogue
            // has them.
            if (argument == gnCONFIG_SET) g->Record.Param0 = rec->Param0, g->Record.Param1 = rec->Param1;
            return CalcOk;
        }
        case gnCM_CALC_CONFIG: {
            // Checked separately so that the caller can tell a missing group from a missing item
            // within a group.
            if (!FindGroup(int16_t(kind))) return CalcUnknownGroup;
            CalcItem* item = FindItem(int16_t(kind));
            if (!item) return CalcUnknownItem;
            auto* rec = static_cast<CalcItem*>(record);
            if (argument == gnCONFIG_GET) *rec = *item;
            // Unlike a group, an item is replaced whole, including its limits and unit.
            if (argument == gnCONFIG_SET) *item = *rec;
            return CalcOk;
        }
        case gnCM_GROUP_CALC:
        case gnCM_GROUP_CALC_FIXED: {
            Group* g = FindGroup(int16_t(kind));
            auto* image = static_cast<ImageRecord*>(record);
            // Noted before the group is checked and before the flag can be cleared below, so it
            // shows what the caller passed in; a null image counts as 0.
            RecalibrateSeen.push_back(image ? image->Recalibrate : int16_t(0));
            if (!g) return CalcUnknownGroup;
            Calculate(*g, image);
            // Only the plain calculation can report calibration as finished, by clearing the flag
            // in the caller's image; the fixed one leaves it alone.
            if (command == gnCM_GROUP_CALC && CompleteCalibration && image) image->Recalibrate = 0;
            return CalcOk;
        }
        case gnCM_GET_RESULT: {
            CalcResult* r = nullptr;
            if (!FindItem(int16_t(kind), &r)) return CalcUnknownItem;
            // Copies only as many bytes as this kind of result has, so the caller's buffer need
            // not be larger than that.
            std::memcpy(record, r, CalcResultSize(r->Kind));
            return CalcOk;
        }
        case gnCM_RECALC_RESULT: {
            CalcResult* r = nullptr;
            CalcItem* item = FindItem(int16_t(kind), &r);
            if (!item) return CalcUnknownItem;
            auto* rec = static_cast<CalcResult*>(record);
            // The caller's raw values replace the library's own and remain there. They are then
            // formatted with the image whose address came in as argument, and the finished record,
            // statistics included, goes back to the caller.
            TakeRaw(*r, *rec);
            Format(*item, reinterpret_cast<const ImageRecord*>(argument), *r);
            std::memcpy(rec, r, CalcResultSize(r->Kind));
            return CalcOk;
        }
        case gnCM_RESET_STATS: {
            CalcResult* r = nullptr;
            if (!FindItem(int16_t(kind), &r)) return CalcUnknownItem;
            ResetStats(*r);
            return CalcOk;
        }
        case gnCM_ADD_STATS: {
            CalcResult* r = nullptr;
            if (!FindItem(int16_t(kind), &r)) return CalcUnknownItem;
            auto* rec = static_cast<CalcResult*>(record);
            if (rec->Kind != r->Kind) return CalcUnknownItem;
            // Works on a copy so the library's latest raw value survives. If that is 7 and the
            // caller sends 3, the totals take in 3 and the stored raw stays 7; the caller gets
            // back only the new totals.
            CalcResult work = *r;
            TakeRaw(work, *rec);
            AddStats(*r, work);
            CopyStats(*rec, *r);
            return CalcOk;
        }
        case gnCM_GROUP_STATS: {
            Group* g = FindGroup(int16_t(kind));
            if (!g) return CalcUnknownGroup;
            for (size_t i = 0; i < g->Items.size(); ++i)
                if (g->Items[i].CalcOn) {
                    // A copy, so that source and target of the addition are separate records.
                    const CalcResult latest = g->Results[i];
                    AddStats(g->Results[i], latest);
                }
            return CalcOk;
        }
        case gnCM_SETTINGS_FILE:
            // Logs the path with its direction; any argument other than the get code counts as a
            // save. No file is touched.
            SettingsPaths.push_back(std::string(argument == gnCONFIG_GET ? "load:" : "save:") +
                                    static_cast<const char*>(record));
            return CalcOk;
        // Accepted without any effect; a test can see them only in the call log.
        case gnCM_PREPARE_PROFILES:
        case gnCM_EXIT: return CalcOk;
        default: return CalcUnknownCommand;
    }
}

}  // namespace fakecalc
