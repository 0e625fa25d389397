/*
 * Checks the questions and messages around file access: whether an action on a path may go on, how
 * disk error numbers become boxes and results, and how file errors are reported. Expected boxes
 * and their answers are scripted before each call, and the returned code or changed mode is
 * compared afterwards. Real files in a temporary folder provide the present, missing and unusable
 * paths.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../core/TestFiles.h"
#include "../units/ScriptedUi.h"
#include "mainwin/FileChecks.h"

namespace {

using testing_support::ScriptedUi;

// Starts with a line break because the box shows the path first; the tests put the path in front.
const std::string kReplace =
    "\r\nThis file already exists. Saving this file will destroy the file's current contents. \r\n\r\nChoose OK to "
    "replace file, Cancel to stop.";
const std::string kNotFound =
    "\r\nThis file cannot be found.\r\nMake sure that you have specified the correct path and filename.";

// The mode is passed by reference, so a case states it before and after the call. Result 1 means
// go on and 0 means stop.
struct ConfirmCase {
    bool Present;
    int16_t Mode;
    const std::string* Box;  // null: no box
    int Answer;
    int16_t Result;
    int16_t ModeAfter;
};

// Mode 1 asks when the file exists, and only an accepted replacement changes the mode, from 1 to
// 3. Mode 2 complains about a missing file, modes 6 and 7 stop on one without a box, and mode 5
// goes on.
TEST(ConfirmFileAction, Table) {
    testfiles::TempDir dir;
    const std::string present = dir / "there.atc";
    testfiles::Put(present, "x");
    const std::string missing = dir / "gone.atc";
    const ConfirmCase cases[] = {
        {true, 1, &kReplace, Ports::vbOK, 1, 3},    {true, 1, &kReplace, Ports::vbCancel, 0, 1},
        {false, 2, &kNotFound, Ports::vbOK, 0, 2},  {false, 6, nullptr, 0, 0, 6},
        {false, 7, nullptr, 0, 0, 7},               {false, 1, nullptr, 0, 1, 1},
        {true, 2, nullptr, 0, 1, 2},                {false, 5, nullptr, 0, 1, 5},
    };
    for (const ConfirmCase& c : cases) {
        // A new script for each case, so that boxes from one case do not carry over into the next.
        ScriptedUi ui;
        const std::string path = c.Present ? present : missing;
        if (c.Box) ui.ExpectBox(path + *c.Box, "File Message", c.Answer);
        int16_t mode = c.Mode;
        EXPECT_EQ(File::ConfirmFileAction(path, mode), c.Result) << c.Mode;
        EXPECT_EQ(mode, c.ModeAfter);
    }
}

TEST(ConfirmFileAction, MissingFileInEditModeAsksToCreate) {
    ScriptedUi ui;
    ui.ExpectBox(
        "/nowhere/x.txt\r\nThis file cannot be found.\r\nWould you like to create and then edit it?\r\n\r\nChoose OK "
        "to create the file, Cancel to stop.",
        "File Message", Ports::vbCancel);
    int16_t mode = 4;
    EXPECT_EQ(File::ConfirmFileAction("/nowhere/x.txt", mode), 0);
}

// A lookup that fails for another reason than a missing file gets its own text instead of the
// "cannot be found" box, and the action stops.
TEST(ConfirmFileAction, RealLookUpErrorsAreExplainedAndStop) {
    testfiles::TempDir dir;
    const std::string regular = dir / "plain";
    testfiles::Put(regular, "x");
    ScriptedUi ui;
    ui.ExpectBox("That path doesn't exist.", "");
    int16_t mode = 2;
    // The parent "plain" is a regular file, so the path cannot be followed any further.
    EXPECT_EQ(File::ConfirmFileAction(regular + "/inner.atc", mode), 0);
    ui.ExpectBox("That filename is illegal.", "");
    // A name of 300 characters is over the usual limit of 255 for one path component, so the
    // lookup itself fails.
    EXPECT_EQ(File::ConfirmFileAction(dir / std::string(300, 'n'), mode), 0);
    EXPECT_TRUE(ui.AllShown());
}

struct DiskCase {
    int16_t Number;
    const char* Text;
    int Style;
    int Answer;
    int16_t Result;
};

// For error 61, Yes and No both give 3 and only Cancel gives 2. The style is compared as well,
// because it decides which buttons the user can choose from.
TEST(ShowDiskError, Table) {
    const DiskCase cases[] = {
        {71, "Insert a disk in the drive and close the door.", Ports::vbOKOnly, Ports::vbOK, 0},
        {61, "Disk is full. Continue?", Ports::vbYesNoCancel | Ports::vbExclamation, Ports::vbYes, 3},
        {61, "Disk is full. Continue?", Ports::vbYesNoCancel | Ports::vbExclamation, Ports::vbNo, 3},
        {61, "Disk is full. Continue?", Ports::vbYesNoCancel | Ports::vbExclamation, Ports::vbCancel, 2},
        {68, "That device appears unavailable.", Ports::vbRetryCancel | Ports::vbExclamation, Ports::vbRetry, 0},
        {64, "That filename is illegal.", Ports::vbOKOnly | Ports::vbExclamation, Ports::vbOK, 0},
        {55, "This file is already open.", Ports::vbOKOnly | Ports::vbExclamation, Ports::vbOK, 0},
    };
    for (const DiskCase& c : cases) {
        ScriptedUi ui;
        ui.ExpectBox(c.Text, "", c.Answer);
        EXPECT_EQ(ShowDiskError(c.Number), c.Result) << c.Number;
        // Stops the test here if no box was shown, since the next line reads the first entry.
        ASSERT_EQ(ui.Shown.size(), 1u);
        EXPECT_EQ(ui.Shown[0].Style, c.Style);
    }
    // Number 75 gives 3 without any box, so nothing is scripted.
    ScriptedUi quiet;
    EXPECT_EQ(ShowDiskError(75), 3);
}

TEST(ShowFileError, SilentCodesTextOnlyCodeAndDeletion) {
    testfiles::TempDir dir;
    testing_support::TraceLog trace;
    {
        ScriptedUi ui;
        ShowFileError(0, "a");
        ShowFileError(7, "a");
    }
    ScriptedUi ui;
    ui.ExpectBox("Error 52: Bad file name\r\n", "File Error");
    // With code 9 the second argument is the message itself, not a path, and is shown followed by
    // a line break.
    ShowFileError(9, "Error 52: Bad file name");
    const std::string chosen = dir / "keep.ATC";
    const std::string temporary = dir / "keep.ATC.tmp";
    testfiles::Put(chosen, "old");
    testfiles::Put(temporary, "partial");
    ui.ExpectBox(chosen + "\r\nError writting to file. File will be deleted.", "File Error");
    // The box names the chosen file, but the file removed is the one in the third argument. This
    // lets a failed save drop its partial file and keep the old one.
    ShowFileError(2, chosen, temporary);
    EXPECT_TRUE(std::filesystem::exists(chosen));
    EXPECT_FALSE(std::filesystem::exists(temporary));
    ui.ExpectBox("f\r\nError reading from file. Operation aborted.", "File Error");
    ShowFileError(3, "f");
    // The trace line gives the name and then the code; the last line belongs to the call just
    // made.
    EXPECT_EQ(trace.Lines.back(), "f: File Error = 3");
}

}  // namespace
