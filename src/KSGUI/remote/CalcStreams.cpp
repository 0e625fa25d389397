/*
 * Turns the calculation catalogue and the library's current results into text lines and writes
 * them straight to the link. One handler in the interpreter looks the line up in kStreams; the
 * function found there builds its complete list of lines before the first is sent. The builders
 * walk the catalogue from index 1 and skip entries that are absent, so the lines keep catalogue
 * order. As the output is already written when the handler answers, its own reply is empty and
 * marked OutputWritten.
 */
#include "remote/CalcStreams.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "capture/Sample.h"
#include "core/Globals.h"
#include "remote/CommandFamilies.h"
#include "remote/RemoteMode.h"

namespace Remote {
namespace {

// The array reference lets the compiler supply the field's size as the bound, so a field passed as
// a plain pointer does not compile.
template <size_t N>
std::string Text(const char (&field)[N]) {
    return Globals::BytesToString(std::span<const char>(field, N));
}

const char* Flag(bool on) { return on ? "True" : "False"; }

// A parameter as a host reads it: in its display unit, one decimal, "%".
std::string ParameterText(const CalcParam& p) {
    char buffer[48];
    // A value of 0.135 with a factor of 100 gives "13.5%".
    std::snprintf(buffer, sizeof buffer, "%.1f%%", double(p.Value) * double(p.Unit.FactorX));
    return buffer;
}

std::string Joined(std::initializer_list<std::string> fields) {
    std::string line;
    for (const auto& f : fields) {
        // The separator depends on the position, not on whether the line is still empty, so an
        // empty first field keeps its column: {"", "5"} gives ";5".
        if (&f != fields.begin()) line += ';';
        line += f;
    }
    return line;
}

// The text a result record holds; empty for a kind outside 1-4.
std::string ResultText(const CalcResult& r, int16_t kind) {
    const char* text = nullptr;
    switch (kind) {
        case ResultScalar: text = r.Scalar.Text; break;
        case ResultPair: text = r.Pair.Text; break;
        case ResultTriple: text = r.Triple.Text; break;
        case ResultPosition: text = r.Position.Text; break;
        default: return {};
    }
    // The length is limited by the size of Scalar.Text whichever kind was chosen, so the other
    // Text fields must be no shorter than that or end in a zero. A text that fills its field
    // without a final zero is still read correctly.
    return std::string(text, strnlen(text, sizeof r.Scalar.Text));
}

void SendLines(RemoteMode& remote, const std::vector<std::string>& lines) {
    for (const auto& line : lines) remote.link.WriteDataToComm(line);
    // Sent for an empty list too, so the host sees the end of the stream in that case as well.
    remote.link.WriteDataToComm("#EOF");
}

struct Stream {
    const char* Keyword;
    void (*Send)(RemoteMode&);
};

// In the order the interpreter tries them.
constexpr Stream kStreams[] = {
    {"CALC_ST?", AnalysisResultsSendCalcMetadata},
    {"CALC_GROUP_ST?", AnalysisResultsSendGroupMetadata},
    {"CALC_GET_ALL?", AnalysisResultsSendAllValues},
    {"CALC_GET_STATS?", AnalysisResultsSendAllStatistics},
};

}  // namespace

std::vector<std::string> CalcMetadataLines() {
    std::vector<std::string> lines;
    for (int i = 1; i <= calcs::CalcCatalogue.NumItems; ++i) {
        const CalcItem* item = calcs::CalcCatalogue.Item(i);
        if (!item) continue;
        // Ten fields in fixed order. A parameter that is not in use leaves its field empty rather
        // than dropping it, so the later columns do not move.
        lines.push_back(Joined({Text(item->Name), item->Param0.InUse != 0 ? ParameterText(item->Param0) : "",
                                Text(item->Unit.Name), std::to_string(item->Category), std::to_string(item->Key),
                                Flag(item->Shown != 0), Flag(item->CalcOn != 0), Text(item->Reserved1),
                                Text(item->Format), std::to_string(item->ResultKind)}));
    }
    return lines;
}

std::vector<std::string> GroupMetadataLines() {
    std::vector<std::string> lines;
    const calcs::CalcCatalogueRecord& catalogue = calcs::CalcCatalogue;
    for (int g = 1; g <= catalogue.NumGroups; ++g) {
        const CalcGroup* group = calcs::CalcCatalogue.Group(g);
        if (!group) continue;
        // Zero when the table of item counts is shorter than the number of groups, which also
        // keeps the index inside the table.
        const int16_t declared = size_t(g) < catalogue.ItemsPerGroup.size() ? catalogue.ItemsPerGroup[size_t(g)] : 0;
        // The third field is the group's number times 256: group 3 is sent as 768.
        lines.push_back(Joined({Text(group->Name), group->Param0.InUse != 0 ? ParameterText(group->Param0) : "",
                                std::to_string(g * 256), std::to_string(declared), Flag(group->Active != 0),
                                Flag(group->ShowGroupName != 0)}));
    }
    return lines;
}

std::vector<std::string> AllValueLines() {
    std::vector<std::string> lines;
    for (int i = 1; i <= calcs::CalcCatalogue.NumItems; ++i) {
        const CalcItem* item = calcs::CalcCatalogue.Item(i);
        if (!item) continue;
        const int16_t kind = item->ResultKind;
        // Stays -1 when the item's kind has no result record to fetch. The line is still sent,
        // with an empty text: key 259 gives "259;-1;".
        int16_t status = -1;
        std::string text;
        if (kind >= ResultScalar && kind <= ResultPosition) {
            // A fresh record for every item: a failed fetch must not carry
            // the text of the item before it.
            CalcResult scratch{};
            scratch.Kind = kind;
            status = calcs::CallCalc(gnCM_GET_RESULT, 0, item->Key, &scratch);
            // After a failed fetch the text stays empty and the status field carries the library's
            // code.
            if (status == CalcOk) text = ResultText(scratch, kind);
        }
        lines.push_back(Joined({std::to_string(item->Key), std::to_string(status), text}));
    }
    return lines;
}

std::vector<std::string> AllStatisticLines() {
    std::vector<std::string> lines;
    // The fourth statistic needs at least two samples; below that its column is a plain "0".
    const bool sigma = Sample::GetSampleCount() > 1;
    for (int i = 1; i <= calcs::CalcCatalogue.NumItems; ++i) {
        const CalcItem* item = calcs::CalcCatalogue.Item(i);
        if (!item) continue;
        // The statistics are looked up by catalogue index, while the line itself starts with the
        // item's key.
        const auto index = int16_t(i);
        lines.push_back(Joined({std::to_string(item->Key), Results::FormatStatistic(index, 0),
                                Results::FormatStatistic(index, 1), Results::FormatStatistic(index, 2),
                                sigma ? Results::FormatStatistic(index, 3) : "0"}));
    }
    return lines;
}

void AnalysisResultsSendCalcMetadata(RemoteMode& remote) { SendLines(remote, CalcMetadataLines()); }
void AnalysisResultsSendGroupMetadata(RemoteMode& remote) { SendLines(remote, GroupMetadataLines()); }
void AnalysisResultsSendAllValues(RemoteMode& remote) { SendLines(remote, AllValueLines()); }
void AnalysisResultsSendAllStatistics(RemoteMode& remote) { SendLines(remote, AllStatisticLines()); }

void RegisterCalcStreams(RemoteMode& remote) {
    // The handler keeps a reference to remote, so that object must live as long as the
    // registration, which its own interpreter holds.
    remote.interpreter.Register(Row::CalculationStreams, "CALC streams", [&remote](RemoteCommand& c) {
        for (const auto& s : kStreams) {
            if (!Match::Query(c.Line, s.Keyword)) continue;
            s.Send(remote);
            c.Answer("", OutputWritten);
            return true;
        }
        return false;
    });
}

}  // namespace Remote
