// The data-tree path filter: clean paths under /usr/local/R382/ only, folders
// resolved (links followed), the hidden areas for reading, the writable areas.
#include "fxcore/core/base/path_filter.h"

#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a small data tree in a board folder and runs a table of paths through PathFilter_Check,
// for reading and for writing. SetUp lays out the folders, files and links; the table test then
// compares the verdict, the denial reason and the resolved path of each row. Malformed,
// unresolvable or outside paths are expected as kPathFilterBadPath, and paths inside the tree in
// an area closed to that kind of access as kPathFilterHidden. An allowed path comes back with its
// folders resolved, while a denied one leaves the result buffer as it was.
class PathFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("", false);
        // Parents come before their children, since mkdir makes one level at a time. Cloudy sits
        // next to the hidden Cloud folder to show that whole names are compared and not just the
        // beginning.
        for (const char* d : {"/usr", "/usr/local", "/usr/local/R382", "/usr/local/R382/capture",
                              "/usr/local/R382/UserData", "/usr/local/R382/UserData/Cloud", "/usr/local/R382/UserData/Patch",
                              "/usr/local/R382/UserData/Cloudy", "/usr/local/R382/UserData/Ble", "/usr/local/R382/wifi", "/usr/local/R382/efx_data",
                              "/outside"})
            mkdir(board_->path(d).c_str(), 0755);
        board_->write("/usr/local/R382/capture/a.raw", "ab");
        board_->write("/usr/local/R382/UserData/Cloud/lu_credential.dat", "secret");
        board_->write("/usr/local/R382/unique_data", "id");
        board_->write("/outside/x", "x");
        // The first link leads out of the tree; the next two lead from a readable folder into the
        // hidden one, once through a folder and once through a file.
        symlink(board_->path("/outside").c_str(), board_->path("/usr/local/R382/capture/out").c_str());
        symlink(board_->path("/usr/local/R382/UserData/Cloud").c_str(),
                board_->path("/usr/local/R382/capture/cloud").c_str());
        symlink(board_->path("/usr/local/R382/UserData/Cloud/lu_credential.dat").c_str(),
                board_->path("/usr/local/R382/capture/cred").c_str());
    }
    std::unique_ptr<TestBoard> board_;
};

TEST_F(PathFilterTest, Table)
{
    // The folder part has 24 characters, so the path is 264 long and no NUL is found within the
    // first 256 bytes.
    const std::string longName = "/usr/local/R382/capture/" + std::string(240, 'a');
    struct Case {
        std::string path;
        // mustExist asks for a path that is there and resolves its last name too; without it only
        // the folder has to exist. That is why capture/cred is hidden with 1 and allowed with 0.
        int mustExist, forWrite;
        int allowed;
        PathFilterDenial why;
        // Null for the denied rows, which then check that the buffer was left alone.
        const char* resolvedTail;  // the resolved path, after the board folder
    };
    const Case cases[] = {
        {"/usr/local/R382/capture/a.raw", 1, 0, 1, kPathFilterAllowed, "/usr/local/R382/capture/a.raw"},
        {"/usr/local/R382/capture/a.raw", 0, 1, 1, kPathFilterAllowed, "/usr/local/R382/capture/a.raw"},
        {"/usr/local/R382/capture/new.raw", 0, 1, 1, kPathFilterAllowed, "/usr/local/R382/capture/new.raw"},
        {"/usr/local/R382/capture/new.raw", 1, 0, 0, kPathFilterBadPath, nullptr},  // must exist
        {"/usr/local/R382/", 1, 0, 1, kPathFilterAllowed, "/usr/local/R382"},       // the tree itself: read only
        {"/usr/local/R382/", 1, 1, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/", 0, 0, 0, kPathFilterBadPath, nullptr},  // ends in '/'
        {"/usr/local/R382/capture/.", 0, 0, 0, kPathFilterBadPath, nullptr},
        {"/usr/local/R382/capture/../capture/a.raw", 1, 0, 0, kPathFilterBadPath, nullptr},
        {"/usr/local/R382/capture/a..raw", 1, 0, 0, kPathFilterBadPath, nullptr},  // ".." anywhere
        {"usr/local/R382/capture/a.raw", 1, 0, 0, kPathFilterBadPath, nullptr},
        {"/usr/local/R38/capture/a.raw", 1, 0, 0, kPathFilterBadPath, nullptr},
        {"/etc/passwd", 1, 0, 0, kPathFilterBadPath, nullptr},
        {"/usr/local/R382/nofolder/x", 0, 0, 0, kPathFilterBadPath, nullptr},
        {longName, 0, 1, 0, kPathFilterBadPath, nullptr},  // no NUL within 256 bytes
        // Hidden areas for reading.
        {"/usr/local/R382/UserData/Cloud/lu_credential.dat", 1, 0, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/UserData/Cloud", 1, 0, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/UserData/Cloudy", 1, 0, 1, kPathFilterAllowed, "/usr/local/R382/UserData/Cloudy"},
        {"/usr/local/R382/unique_data", 1, 0, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/wifi/list", 0, 0, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/wpa_supplicant.conf", 0, 0, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/btspy_trace.bin", 0, 0, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/btspy_trace.idx", 0, 0, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/UserData/Ble/bonds", 0, 0, 0, kPathFilterHidden, nullptr},
        // Links: folders are always resolved, a final name only with mustExist.
        {"/usr/local/R382/capture/out/x", 0, 0, 0, kPathFilterBadPath, nullptr},
        {"/usr/local/R382/capture/cloud/lu_credential.dat", 0, 0, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/capture/cred", 1, 0, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/capture/cred", 0, 0, 1, kPathFilterAllowed, "/usr/local/R382/capture/cred"},
        // Writable areas only.
        {"/usr/local/R382/UserData/Patch/PATCH000.kptc", 0, 1, 1, kPathFilterAllowed,
         "/usr/local/R382/UserData/Patch/PATCH000.kptc"},
        {"/usr/local/R382/efx_data/m.kdl3", 0, 1, 1, kPathFilterAllowed, "/usr/local/R382/efx_data/m.kdl3"},
        {"/usr/local/R382/cloud_server.txt", 0, 1, 1, kPathFilterAllowed, "/usr/local/R382/cloud_server.txt"},
        {"/usr/local/R382/contents_version.txt", 0, 1, 0, kPathFilterHidden, nullptr},
        {"/usr/local/R382/UserData/Cloud/x", 0, 1, 0, kPathFilterHidden, nullptr},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, with the path cut to 60 characters because of the
        // long one.
        SCOPED_TRACE(testing::Message() << c.path.substr(0, 60) << " mustExist " << c.mustExist << " write "
                                        << c.forWrite);
        char resolved[kPathFilterMax] = "untouched";
        PathFilterDenial why = kPathFilterHidden;
        EXPECT_EQ(PathFilter_Check(c.path.c_str(), c.mustExist, c.forWrite, resolved, &why), c.allowed);
        EXPECT_EQ(why, c.why);
        if (c.resolvedTail) {
            char base[4096];
            // The filter returns a path with links followed, so the board folder is resolved the
            // same way before the two are compared; the temporary folder may itself lie behind a
            // link.
            ASSERT_TRUE(realpath(board_->root().c_str(), base));
            EXPECT_EQ(std::string(resolved), std::string(base) + c.resolvedTail);
        } else {
            EXPECT_STREQ(resolved, "untouched");
        }
    }
    // A null path is denied, and both output pointers may be null in that case.
    EXPECT_EQ(PathFilter_Check(nullptr, 0, 0, nullptr, nullptr), 0);
}

}  // namespace
