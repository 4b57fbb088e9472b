/*
 * Fills a temporary board with sealed modules, per-effect JSON and a master list, so that the
 * registry and loader under test read real files. The constructor creates the folders, reads the
 * counter module once and sets up the process-wide host tables and loader; the Put helpers then
 * write files that take effect when a test next builds the list or loads a module. The destructor
 * unloads the units before it closes the loader slots.
 */
#include "efx_fixture.h"

#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

std::vector<uint8_t> EfxFixture_ReadSo(const char* path)
{
    std::vector<uint8_t> b;
    // ADD_FAILURE marks the test failed without ending it, so the caller still gets a vector back.
    if (!Kdl3Pack_ReadFile(path, &b))
        ADD_FAILURE() << "cannot read " << path;
    return b;
}

std::string EfxFixture_Capture(const std::function<void()>& fn)
{
    // Text still in the stdio buffer would otherwise end up in the capture that starts next.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

EfxBoardTest::EfxBoardTest()
{
    std::filesystem::create_directories(board_.path("/usr/local/R382/efx_data"));
    std::filesystem::create_directories(board_.path("/tmp"));
    counter_ = EfxFixture_ReadSo(FXT_COUNTER_SO);
    FxUnitCtx_Init();
    FxHostTable_Fill();
    DLoader_Init();
}

EfxBoardTest::~EfxBoardTest()
{
    DllSystem_UnloadAll();
    for (uint32_t s = 0; s < kDLoaderSlots; ++s)
        DLoader_Close(s);
}

void EfxBoardTest::PutModule(const std::string& name, uint32_t typeId, const std::vector<uint8_t>& so,
                             const char* version, uint32_t gen)
{
    Kdl3PackOptions o;
    o.typeId = typeId;
    // Exactly four bytes are taken and no terminator is looked for, so version must point to at
    // least four readable characters, as "1.00" does.
    std::memcpy(o.version, version, 4);
    o.gen = gen;
    std::string base = name + ".kdl3";
    // The same base name goes into the seal and the path. A failed ASSERT leaves just this helper;
    // the calling test runs on.
    ASSERT_TRUE(Kdl3Pack_WriteFile(board_.path(kEfxDir + base), Kdl3Pack_Build(so, base, o)));
}

void EfxBoardTest::PutCounter(const std::string& name, uint32_t typeId, const char* version)
{
    PutModule(name, typeId, counter_, version);
}

void EfxBoardTest::PutEffectJson(const std::string& name, const std::string& typeName, int category,
                                 const std::string& extra, const std::string& shortName, float load,
                                 const std::string& version)
{
    char buf[512];
    // The strings go in unescaped and extra is pasted as ready-made JSON members, so callers pass
    // text that is valid there and fits the buffer.
    std::snprintf(buf, sizeof buf,
                  "{\"type_name\": \"%s\", \"short_type_name\": \"%s\", \"category\": %d, \"load\": %g, "
                  "\"version\": \"%s\"%s%s}",
                  typeName.c_str(), shortName.c_str(), category, double(load), version.c_str(),
                  extra.empty() ? "" : ", ", extra.c_str());
    board_.write(kEfxDir + name + ".json", buf);
}

void EfxBoardTest::PutList(const std::vector<EfxListItem>& items)
{
    std::string s = "{\"effects\": [";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const EfxListItem& it = items[i];
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "%s{\"Order\": %d, \"FileName\": \"%s\", \"Favorite\": %s, \"IsLoaded\": %s, "
                      "\"KdlVersion\": \"%s\", \"UiVersion\": \"%s\"}",
                      i ? ", " : "", it.order, it.fileName.c_str(), it.favorite ? "true" : "false",
                      it.isLoaded ? "true" : "false", it.kdlVersion.c_str(), it.uiVersion.c_str());
        s += buf;
    }
    s += "]}";
    board_.write(std::string(kEfxDir) + "efx_list.json", s);
}

std::string EfxBoardTest::TmpFiles() const
{
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(board_.path("/tmp")))
        names += e.path().filename().string() + " ";
    return names;
}
