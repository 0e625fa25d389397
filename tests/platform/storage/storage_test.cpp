// Compound files through the storage layer: the tree, the text records, the
// blocks, the summary information, and the replacement of the target only
// at Commit. An outside reader (olefile) checks the files where it is
// installed.
#include "storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary folder of its own, so that counting its entries also reveals a
// temporary file left beside the target.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ks_storage_XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // KS_KEEP set to any value, even an empty one, keeps the folder for inspection.
        if (!std::getenv("KS_KEEP")) fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    size_t FilesInFolder() const {
        size_t n = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++n;
        return n;
    }
    std::string dir_;
};

TEST_F(StorageTest, TreeOfStoragesAndStreamsReadsBack) {
    const std::string path = Path("tree.ATS");
    {
        auto doc = storage::Document::Create(path, storage::kReadWrite);
        ASSERT_TRUE(doc);
        auto version = doc->CreateStream("Version", storage::kReadWrite);
        ASSERT_TRUE(version);
        EXPECT_TRUE(version->PutString("1.3"));
        version.reset();
        auto grabber = doc->CreateStorage("FrameGrabber0", storage::kReadWrite);
        ASSERT_TRUE(grabber);
        auto camera = grabber->CreateStorage("Camera0", storage::kReadWrite);
        ASSERT_TRUE(camera);
        // A large block and a small one.
        std::vector<uint16_t> pixels(1280 * 1024);
        // The values wrap at 65536: pixel 9362 holds 65534 and pixel 9363 holds 5. Neighbouring
        // blocks therefore differ, and one read back out of place is noticed.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 7);
        auto image = camera->CreateStream("Image1", storage::kReadWrite);
        ASSERT_TRUE(image->PutBlock(pixels.data(), pixels.size() * 2));
        EXPECT_EQ(image->GetSize(), int64_t(pixels.size() * 2));
        image.reset();
        auto sample = camera->CreateStream("Sample1", storage::kReadWrite);
        // The initialiser fills the rest of the 76 bytes with zeros, so the record has a fixed
        // size and its text still ends at the first zero.
        const char record[76] = "Dec. 1, 2026";
        ASSERT_TRUE(sample->PutBlock(record, sizeof record));
        // Closed first, so the refusal below comes from the entry itself and not from a stream
        // that is still open.
        sample.reset();
        // A second entry of the same name is refused.
        EXPECT_FALSE(camera->CreateStream("Sample1", storage::kReadWrite));
        int16_t type = -1;
        // Indexes start at zero, so 1 is the second entry of Camera0.
        EXPECT_EQ(camera->Directory(1, type), "Sample1");
        EXPECT_EQ(type, storage::kStreamEntry);
        // Nothing is at the target before Commit.
        EXPECT_FALSE(fs::exists(path));
        // The grabber and camera storages are still open here, so Commit has to cope with open
        // children.
        ASSERT_TRUE(doc->Commit());
    }
    ASSERT_TRUE(fs::exists(path));
    // Only the target may remain; a working file in the same folder would make this two.
    EXPECT_EQ(FilesInFolder(), 1u);

    auto doc = storage::Document::Open(path, storage::kRead);
    ASSERT_TRUE(doc);
    int16_t type = -1;
    std::vector<std::pair<std::string, int16_t>> root;
    // There is no count to ask for: the listing ends when the type comes back as kNoEntry. The
    // checks below search the result, so they do not depend on the order of the entries.
    for (int16_t i = 0;; ++i) {
        std::string name = doc->Directory(i, type);
        if (type == storage::kNoEntry) break;
        root.emplace_back(name, type);
    }
    ASSERT_EQ(root.size(), 2u);
    EXPECT_NE(std::find(root.begin(), root.end(), std::make_pair(std::string("Version"), int16_t(2))), root.end());
    EXPECT_NE(std::find(root.begin(), root.end(), std::make_pair(std::string("FrameGrabber0"), int16_t(1))),
              root.end());
    EXPECT_FALSE(doc->OpenStream("FrameGrabber0", 0)) << "a storage is no stream";
    EXPECT_FALSE(doc->OpenStorage("Version", 0)) << "a stream is no storage";
    EXPECT_FALSE(doc->OpenStream("Missing", 0));

    auto version = doc->OpenStream("Version", 0);
    ASSERT_TRUE(version);
    std::string text;
    EXPECT_FALSE(version->Eof());
    ASSERT_TRUE(version->GetString(text));
    EXPECT_EQ(text, "1.3");
    EXPECT_TRUE(version->Eof());

    // The handle of the outer storage is not kept; everything below is read through the camera
    // storage.
    auto camera = doc->OpenStorage("FrameGrabber0", 0)->OpenStorage("Camera0", 0);
    ASSERT_TRUE(camera);
    auto image = camera->OpenStream("Image1", 0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->GetSize(), 1280 * 1024 * 2);
    // Read in blocks of 4096 bytes; the pixels come back in order.
    size_t at = 0;
    bool same = true;
    while (true) {
        // GetBlock takes the wanted size in count and puts the size delivered there, so count is
        // set anew in each round. The 2621440 bytes make 640 full blocks, after which a null
        // pointer ends the loop.
        size_t count = 4096;
        const uint8_t* block = image->GetBlock(count);
        if (!block) break;
        for (size_t i = 0; i + 1 < count; i += 2) {
            const uint16_t v = uint16_t(block[i] | block[i + 1] << 8);
            // at counts bytes, so half of at + i is the pixel's index. In the second block, at is
            // 4096 and i = 2 means pixel 2049, which must hold 14343.
            same = same && v == uint16_t(((at + i) / 2) * 7);
        }
        at += count;
    }
    EXPECT_EQ(at, 1280u * 1024 * 2);
    EXPECT_TRUE(same);
    auto sample = camera->OpenStream("Sample1", 0);
    // A request beyond the end is not an error: count is cut down to the 76 bytes present.
    size_t count = 100;  // more than there is
    const uint8_t* bytes = sample->GetBlock(count);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(count, 76u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes)), "Dec. 1, 2026");
}

TEST_F(StorageTest, LinesJoinedInOneRecordReadBackOneByOne) {
    const std::string path = Path("text.ATS");
    {
        auto doc = storage::Document::Create(path, storage::kReadWrite);
        auto s = doc->CreateStream("SystemSettings", storage::kReadWrite);
        // A quote, a line break and a quote inside one string separate lines, so this single call
        // reads back as three. The commas in the last one do not split it.
        ASSERT_TRUE(s->PutString("[Units]\"\r\n\"Spatial=102\"\r\n\"List=1,2,3"));
        ASSERT_TRUE(s->PutString("Gain=0,75"));
        // Quotes without a line break between them belong to the text and must survive.
        ASSERT_TRUE(s->PutString("Say \"hi\""));
        // An empty line is a record too. Empty text therefore cannot signal the end, and the
        // reading loop has to ask Eof before each GetString.
        ASSERT_TRUE(s->PutString(""));
        s.reset();
        ASSERT_TRUE(doc->Commit());
    }
    auto doc = storage::Document::Open(path, storage::kRead);
    auto s = doc->OpenStream("SystemSettings", 0);
    std::vector<std::string> lines;
    std::string line;
    while (!s->Eof() && s->GetString(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"[Units]", "Spatial=102", "List=1,2,3", "Gain=0,75", "Say \"hi\"", ""}));
}

TEST_F(StorageTest, UncommittedDocumentLeavesTheOldFileAndNoTemporary) {
    const std::string path = Path("old.ATS");
    // The unnamed stream is closed at the end of this statement, so the old contents are on disk
    // before Create runs.
    std::ofstream(path) << "old contents";
    {
        auto doc = storage::Document::Create(path, storage::kReadWrite);
        ASSERT_TRUE(doc);
        auto s = doc->CreateStream("Version", storage::kReadWrite);
        // The block ends without a Commit, so the stream and then the document are destroyed with
        // their changes dropped.
        s->PutString("1.3");
    }
    std::ifstream in(path);
    std::string contents((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(contents, "old contents");
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(StorageTest, OpeningWhatIsNoCompoundFileFails) {
    int error = 0;
    EXPECT_FALSE(storage::Document::Open(Path("missing.ATS"), storage::kRead, &error));
    // The error comes back as an errno value.
    EXPECT_EQ(error, ENOENT);
    // A failed open must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(Path("missing.ATS")));
    std::ofstream(Path("plain.txt")) << "not a compound file";
    EXPECT_FALSE(storage::Document::Open(Path("plain.txt"), storage::kRead));
    // A folder that does not exist is reported by Create already, not first by Commit.
    EXPECT_FALSE(storage::Document::Create(Path("no/such/folder/x.ATS"), storage::kReadWrite));
}

TEST_F(StorageTest, SummaryInformationCarriesOnlyWhatWasSet) {
    const std::string path = Path("summary.ATS");
    // The Python script below repeats this number as text, so the two must change together.
    const std::time_t when = 1796000000;
    {
        auto doc = storage::Document::Create(path, storage::kReadWrite);
        storage::SummaryInformation info;
        info.Title = "Beam 7";
        info.Comments = "line one\r\nline two";
        info.ApplicationName = "Ovantis";
        info.CreationTime = when;
        info.LastSaveTime = when;
        // Written before Commit, since the summary reaches the target together with the rest of
        // the document.
        ASSERT_TRUE(doc->WriteSummaryInformation(info));
        ASSERT_TRUE(doc->Commit());
    }
    auto doc = storage::Document::Open(path, storage::kRead);
    storage::SummaryInformation info;
    ASSERT_TRUE(doc->ReadSummaryInformation(info));
    EXPECT_EQ(info.Title, "Beam 7");
    // A property that was never set comes back as absent, not as an empty string.
    EXPECT_FALSE(info.Author.has_value());
    EXPECT_EQ(info.Comments, "line one\r\nline two");
    EXPECT_EQ(info.ApplicationName, "Ovantis");
    EXPECT_EQ(info.CreationTime, when);
    EXPECT_EQ(info.LastSaveTime, when);

    // An outside reader sees the same properties.
    if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0) FAIL() << "olefile not installed";
    const std::string script = Path("check.py");
    // The unnamed stream closes the script at the end of this statement, before Python runs it.
    // The doubled backslashes leave the escapes for Python to interpret.
    std::ofstream(script) << "import olefile,sys\n"
                             "o=olefile.OleFileIO(sys.argv[1]); m=o.get_metadata()\n"
                             "assert m.title==b'Beam 7', m.title\n"
                             "assert m.author is None, m.author\n"
                             "assert m.comments==b'line one\\r\\nline two', m.comments\n"
                             "assert m.creating_application==b'Ovantis'\n"
                             "assert m.codepage==1252, m.codepage\n"
                             "assert m.create_time is not None and m.last_saved_time is not None\n"
                             "assert int(m.create_time.timestamp())==1796000000, m.create_time\n";
    // A failed assert ends Python with a non-zero status, which makes this comparison fail.
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + path).c_str()), 0);
}

}  // namespace
