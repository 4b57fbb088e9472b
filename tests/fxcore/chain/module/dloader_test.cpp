// The module loader and the module branch of an install, with real test modules.
#include "fxcore/chain/efx_fixture.h"

#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"

#include <filesystem>
#include <unistd.h>

namespace {

// Tests two layers with real shared objects. DLoader_Load turns a payload in memory into an open
// module in a numbered slot, by way of a temporary file, and DLoader_GetEntry finds the package
// getter in it. DllSystem_LoadModule sits above: it reads a .kdl3 file, checks it and installs its
// payload in a unit. After a failure the tests look for the same traces: a slot still in use, a
// unit marked as loaded, or a temporary file left behind.
class DLoaderTest : public EfxBoardTest {};

std::string CwdKdlFiles()
{
    // Looks in the working directory, whereas TmpFiles covers the board's own folder. The order of
    // the names is unspecified, which does not matter as callers only compare with an empty
    // string.
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path()))
        if (e.path().filename().string().rfind("kdl_", 0) == 0)
            names += e.path().filename().string() + " ";
    return names;
}

TEST_F(DLoaderTest, LoadsFindsTheGetterAndCloses)
{
    DLoaderPayload p{counter_.data(), counter_.size()};
    // 99 is no slot number, so the check below shows that the loader wrote the result.
    uint32_t slot = 99;
    ASSERT_EQ(DLoader_Load(&p, &slot), kDLoaderOk);
    EXPECT_EQ(slot, 0u);
    FxPackageGetter get = nullptr;
    ASSERT_EQ(DLoader_GetEntry(slot, &get), kDLoaderOk);
    FxPackage pkg{};
    get(&pkg);
    EXPECT_EQ(pkg.count, 5u);
    ASSERT_NE(pkg.table, nullptr);
    // Index 4 is the last of the five records, the one that has to carry the end flag.
    EXPECT_EQ(pkg.table[4].flags & kPrmFlagLast, kPrmFlagLast);
    // The file is gone while the module is still open: a mapped library does not need its name any
    // more.
    EXPECT_EQ(TmpFiles(), "");
    EXPECT_EQ(CwdKdlFiles(), "");
    EXPECT_EQ(DLoader_Close(slot), kDLoaderOk);
    // The first close freed the slot, so a second one is refused and does not touch another
    // module.
    EXPECT_EQ(DLoader_Close(slot), kDLoaderBadSlot);
    EXPECT_EQ(DLoader_UsedSlots(), 0u);
}

TEST_F(DLoaderTest, ArgumentAndSlotErrors)
{
    uint32_t slot;
    FxPackageGetter get;
    // A pointer without bytes and a size without a pointer are both refused.
    DLoaderPayload empty{counter_.data(), 0}, nobytes{nullptr, 10}, ok{counter_.data(), counter_.size()};
    EXPECT_EQ(DLoader_Load(nullptr, &slot), kDLoaderBadArgs);
    EXPECT_EQ(DLoader_Load(&empty, &slot), kDLoaderBadArgs);
    EXPECT_EQ(DLoader_Load(&nobytes, &slot), kDLoaderBadArgs);
    EXPECT_EQ(DLoader_Load(&ok, nullptr), kDLoaderBadArgs);
    EXPECT_EQ(DLoader_Close(20), kDLoaderBadSlot);
    // Slot 0 is a valid number but holds nothing yet; 20 lies past the last slot.
    EXPECT_EQ(DLoader_GetEntry(0, &get), kDLoaderBadSlot);
    EXPECT_EQ(DLoader_GetEntry(20, &get), kDLoaderBadSlot);
    ASSERT_EQ(DLoader_Load(&ok, &slot), kDLoaderOk);
    EXPECT_EQ(DLoader_GetEntry(slot, nullptr), kDLoaderBadArgs);
}

TEST_F(DLoaderTest, TwentySlotsThenNoFreeHandle)
{
    DLoaderPayload p{counter_.data(), counter_.size()};
    // The same payload may be loaded many times; each load takes the lowest free slot.
    for (uint32_t i = 0; i < kDLoaderSlots; ++i) {
        uint32_t slot = 99;
        ASSERT_EQ(DLoader_Load(&p, &slot), kDLoaderOk);
        EXPECT_EQ(slot, i);
    }
    uint32_t slot = 99;
    std::string err;
    testing::internal::CaptureStderr();
    EXPECT_EQ(DLoader_Load(&p, &slot), kDLoaderNoSlot);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[DLoader] Error: No free handles available.\n"), std::string::npos);
    // A freed slot in the middle is the one taken next.
    EXPECT_EQ(DLoader_Close(7), kDLoaderOk);
    ASSERT_EQ(DLoader_Load(&p, &slot), kDLoaderOk);
    EXPECT_EQ(slot, 7u);
    EXPECT_EQ(TmpFiles(), "");
}

TEST_F(DLoaderTest, FailuresFreeTheSlotAndLeaveNoFile)
{
    // The two modules fail at different stages. Without the getter symbol the module still opens,
    // and only GetEntry reports it; with an unresolved import dlopen itself fails. The -1 is never
    // compared, since no entry is looked up after a failed load.
    struct Case {
        const char* what;
        const char* so;
        int load;
        int entry;
        const char* log;
    } cases[] = {
        {"missing symbol", FXT_NOSYM_SO, kDLoaderOk, kDLoaderNoSymbol, "[DLoader] GetEntryPoint failed: "},
        {"unresolved import", FXT_UNRESOLVED_SO, kDLoaderFailed, -1, "[DLoader] dlopen failed: "},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> so = EfxFixture_ReadSo(c.so);
        DLoaderPayload p{so.data(), so.size()};
        uint32_t slot = 99;
        testing::internal::CaptureStderr();
        ASSERT_EQ(DLoader_Load(&p, &slot), c.load) << c.what;
        if (c.load == kDLoaderOk) {
            FxPackageGetter get = nullptr;
            EXPECT_EQ(DLoader_GetEntry(slot, &get), c.entry) << c.what;
            // A failed GetEntry leaves the module open, so the caller has to close it. After a
            // failed load there is nothing to close.
            DLoader_Close(slot);
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.log), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(DLoader_UsedSlots(), 0u) << c.what;
        EXPECT_EQ(TmpFiles(), "") << c.what;

        // The same through the install's module branch: the unit is not loaded, no slot stays.
        PutModule("Broken", 0x01000099, so);
        // Here the install does the closing itself. Both causes end in the same message and in the
        // return value 1.
        std::string out = EfxFixture_Capture([] { EXPECT_EQ(DllSystem_LoadModule(3, 0x01000099, "Broken"), 1); });
        EXPECT_NE(out.find("[DllSystem] Error: DLL load failed (handle full?). unit=3 type=0x01000099\n"),
                  std::string::npos)
            << c.what << ": " << out;
        EXPECT_EQ(DllSystem_IsUnitLoaded(3), 0) << c.what;
        EXPECT_EQ(DLoader_UsedSlots(), 0u) << c.what;
        EXPECT_EQ(TmpFiles(), "") << c.what;
    }
    EXPECT_EQ(CwdKdlFiles(), "");
}

TEST_F(DLoaderTest, NoTemporaryFolderIsALoadFailure)
{
    // With the folder gone the temporary file cannot be created; the slot must come back on this
    // early exit too.
    std::filesystem::remove_all(board_.path("/tmp"));
    DLoaderPayload p{counter_.data(), counter_.size()};
    uint32_t slot;
    testing::internal::CaptureStderr();
    EXPECT_EQ(DLoader_Load(&p, &slot), kDLoaderFailed);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[DLoader] Error: Failed to create temp file: "), std::string::npos) << err;
    EXPECT_EQ(DLoader_UsedSlots(), 0u);
}

TEST_F(DLoaderTest, ModuleBranchRefusals)
{
    // Each case writes Bad.kdl3; the unit stays unloaded and no slot is taken.
    std::vector<uint8_t> big = counter_;
    // The cases follow the order of the install's steps: open the file, check it, look at the gen
    // value, look at the payload size, load the module. Each file is good enough to pass the steps
    // before the one it is meant to fail.
    struct Case {
        const char* what;
        std::function<void()> put;
        const char* log;
    } cases[] = {
        {"no file", [] {}, "[DllSystem] Error: Cannot open /usr/local/R382/efx_data/Bad.kdl3\n"},
        {"file that fails its check (renamed)",
         [&] {
             PutCounter("Other", 0x01000050);
             std::filesystem::rename(Real(std::string(kEfxDir) + "Other.kdl3"), Real(std::string(kEfxDir) + "Bad.kdl3"));
         },
         "[DllSystem] Error: Module file refused (code 6) /usr/local/R382/efx_data/Bad.kdl3\n"},
        {"file that fails its check (truncated)",
         [&] {
             PutCounter("Bad", 0x01000050);
             std::filesystem::resize_file(Real(std::string(kEfxDir) + "Bad.kdl3"), 1000);
         },
         "[DllSystem] Error: Module file refused (code 3) /usr/local/R382/efx_data/Bad.kdl3\n"},
        {"gen bit 0 clear", [&] { PutModule("Bad", 0x01000050, counter_, "1.00", 2); },
         "[DllSystem] Error: Unsupported Gen /usr/local/R382/efx_data/Bad.kdl3\n"},
        {"payload of 262144 bytes",
         [&] {
             // One byte more than the largest size accepted, 262143, which
             // PayloadOfTheLargestSizeLoads covers.
             std::vector<uint8_t> so(262144, 0);
             PutModule("Bad", 0x01000050, so);
         },
         "[DllSystem] Error: .so not found or too large."},
        {"payload not a shared object",
         [&] {
             // The size is fine and the file passes its check, but a run of 0x41 bytes has no ELF
             // header, so dlopen refuses it.
             std::vector<uint8_t> so(1000, 0x41);
             PutModule("Bad", 0x01000050, so);
         },
         "[DllSystem] Error: DLL load failed (handle full?). unit=0 type=0x01000050\n"},
    };
    for (const Case& c : cases) {
        // Without this a file from the case before could answer for the next one.
        std::filesystem::remove(Real(std::string(kEfxDir) + "Bad.kdl3"));
        c.put();
        testing::internal::CaptureStderr();
        std::string out = EfxFixture_Capture([] { EXPECT_EQ(DllSystem_LoadModule(0, 0x01000050, "Bad"), 1); });
        // Dropped on purpose: the loader's own messages go to stderr, and only the install's
        // message in out is compared.
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.log), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(DllSystem_IsUnitLoaded(0), 0) << c.what;
        EXPECT_EQ(DLoader_UsedSlots(), 0u) << c.what;
        EXPECT_EQ(TmpFiles(), "") << c.what;
    }
    // A name that leaves the data folder is never opened.
    std::string out = EfxFixture_Capture([] { EXPECT_EQ(DllSystem_LoadModule(0, 0x01000050, "../Bad"), 1); });
    EXPECT_EQ(DLoader_UsedSlots(), 0u);
}

TEST_F(DLoaderTest, PayloadOfTheLargestSizeLoads)
{
    // Bytes behind the image do not disturb the dynamic loader.
    std::vector<uint8_t> so = counter_;
    // Makes sure that the resize below pads the image and does not cut it.
    ASSERT_LT(so.size(), 262143u);
    so.resize(262143, 0);
    PutModule("Largest", 0x01000060, so);
    PutEffectJson("Largest", "Largest", 1);
    EXPECT_EQ(DllSystem_LoadModule(2, 0x01000060, "Largest"), 0);
    EXPECT_EQ(DllSystem_IsUnitLoaded(2), 1);
    EXPECT_EQ(DllSystem_GetPrmRecNum(2), 5u);
    // The category is the number given to PutEffectJson, not something the module's table
    // supplies.
    EXPECT_EQ(DllSystem_GetUnitCategory(2), 1u);
    EXPECT_EQ(TmpFiles(), "");
}

// Runs a unit's process routine as the chain runner would.
void RunUnit(uint32_t unit)
{
    FxHostApi* api = FxHostApi_Get();
    float buf[128] = {};
    FxHostApi_SetBuffer(buf);
    // Row 1 of the table carries the unit's process routine; the test below also uses its onChange
    // as the init call.
    DllSystem_GetEffectPrmTbl(unit, 1)->process(FxUnitCtx_Get(unit), api);
}

TEST_F(DLoaderTest, FourteenCopiesOfOneModuleKeepTheirOwnState)
{
    PutCounter("Counter", 0x01000070);
    PutEffectJson("Counter", "Counter", 2);
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        // The dynamic loader would hand out one shared image if the same file were opened twice,
        // so separate static data depends on each load having a file of its own.
        ASSERT_EQ(DllSystem_LoadModule(u, 0x01000070, "Counter"), 0) << u;
        DllSystem_RunUnitGetter(u);
        DllSystem_GetEffectPrmTbl(u, 1)->onChange(FxUnitCtx_Get(u), FxHostApi_Get());  // init
    }
    EXPECT_EQ(DLoader_UsedSlots(), kFxUnitCount);
    // Unit u takes part in rounds 0 to u: unit 0 runs once and unit 13 fourteen times. The counts
    // all differ, so a counter shared between units would show up.
    for (uint32_t round = 0; round < kFxUnitCount; ++round)
        for (uint32_t u = round; u < kFxUnitCount; ++u)
            RunUnit(u);  // unit u runs u + 1 times
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        const uint32_t* d = reinterpret_cast<const uint32_t*>(FxUnitCtx_Get(u)->data);
        EXPECT_EQ(d[0], u + 1) << "data slice of unit " << u;
        // d[0] is counted in the unit's data slice, d[1] comes from the module's static data; the
        // two agree only if neither is shared.
        EXPECT_EQ(d[1], u + 1) << "static data of the copy in unit " << u;
        EXPECT_EQ(*FxUnitCtx_Get(u)->unitWord, u + 100);
    }
    // Each unit's table lives in its own copy.
    EXPECT_NE(DllSystem_GetEffectPrmTbl(0, 0), DllSystem_GetEffectPrmTbl(1, 0));
    EXPECT_EQ(TmpFiles(), "");
    EXPECT_EQ(CwdKdlFiles(), "");
}

TEST_F(DLoaderTest, ReloadingAllUnitsReusesTheSameSlots)
{
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        std::string name = "Type" + std::to_string(u);
        PutCounter(name, 0x02000000 + u);
        PutEffectJson(name, name, 3);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t u = 0; u < kFxUnitCount; ++u) {
            // Unloading first gives the old slot back before a new one is taken. In the first pass
            // the units are still empty, and the call must do no harm then.
            DllSystem_UnloadUnit(u);
            // The second pass shifts the modules by one: unit 0 gets Type1 and unit 13 gets Type0,
            // so every unit really changes its module.
            std::string name = "Type" + std::to_string((u + pass) % kFxUnitCount);
            ASSERT_EQ(DllSystem_LoadModule(u, 0x02000000 + u, name.c_str()), 0);
        }
        // The count stays at one slot per unit after the second pass; a slot kept by a replaced
        // module would push it higher.
        EXPECT_EQ(DLoader_UsedSlots(), kFxUnitCount) << pass;
    }
    DllSystem_UnloadUnit(5);
    EXPECT_EQ(DllSystem_IsUnitLoaded(5), 0);
    EXPECT_EQ(DllSystem_GetEffectPrmTbl(5, 1), nullptr);  // nothing points into the closed module
    DllSystem_UnloadAll();
    EXPECT_EQ(DLoader_UsedSlots(), 0u);
}

TEST_F(DLoaderTest, GetterRunClearsCallbackSlots)
{
    PutCounter("Counter", 0x01000070);
    ASSERT_EQ(DllSystem_LoadModule(4, 0x01000070, "Counter"), 0);
    FxCallbackFn* slots = DllSystem_GetUnitCallbackArea(4);
    // Stands for a callback left by an earlier module. A lambda without captures converts to the
    // plain function pointer the slots hold.
    FxCallbackFn stale = [](FxUnitCtx*, FxHostApi*) {};
    slots[0] = slots[2] = slots[3] = stale;
    // The run has to clear the slots before the module fills in its own; otherwise a slot the
    // module does not set, such as 0, 2 or 3, would keep the old pointer.
    DllSystem_RunUnitGetter(4);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_NE(slots[1], nullptr);  // the module's tempo callback
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_EQ(slots[3], nullptr);
    // Units run from 0 to 13, so 14 is the first number without a callback area.
    EXPECT_EQ(DllSystem_GetUnitCallbackArea(14), nullptr);
}

}  // namespace
