#pragma once
// A temporary board with an effect data folder that tests fill with module
// files (the test modules packed under chosen names), per-effect files and a
// master list.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/module/dloader.h"
#include "platform/tools/efx/kdl3_pack.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#ifndef FXT_COUNTER_SO
#error "tests using the effect fixture define the test module paths"
#endif

constexpr const char* kEfxDir = "/usr/local/R382/efx_data/";

std::vector<uint8_t> EfxFixture_ReadSo(const char* path);
std::string EfxFixture_Capture(const std::function<void()>& fn);

struct EfxListItem {
    int order;
    std::string fileName;
    bool isLoaded = true;
    bool favorite = false;
    std::string kdlVersion = "";
    std::string uiVersion = "";
};

class EfxBoardTest : public testing::Test {
protected:
    EfxBoardTest();
    ~EfxBoardTest() override;
    // <name>.kdl3 holding the payload, sealed for that name.
    void PutModule(const std::string& name, uint32_t typeId, const std::vector<uint8_t>& so,
                   const char* version = "1.00", uint32_t gen = 1);
    void PutCounter(const std::string& name, uint32_t typeId, const char* version = "1.00");
    // <name>.json with the given fields.
    void PutEffectJson(const std::string& name, const std::string& typeName, int category,
                       const std::string& extra = "", const std::string& shortName = "", float load = 1.0f,
                       const std::string& version = "1.00");
    void PutList(const std::vector<EfxListItem>& items);
    std::string ListText() const { return board_.read(std::string(kEfxDir) + "efx_list.json"); }
    std::string TmpFiles() const;  // names in the board's /tmp, space-separated
    std::string Real(const std::string& instrumentPath) const { return board_.path(instrumentPath); }

    TestBoard board_{"", false};
    std::vector<uint8_t> counter_;
};
