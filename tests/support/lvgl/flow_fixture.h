/*
 * Assembles flow programs in memory for the runtime. Expr emits bytecode; Program gathers
 * expressions, constants, components and links, handing back indices that later calls use as
 * operands and properties. Flow() must come before Add, Link and AddOp, which work on the latest
 * flow. Build then joins everything into a FlowAssets whose pointers lead into the Program, so the
 * Program must outlive its use.
 */
#pragma once
// Flow programs written by hand for the runtime's tests: a small assembler
// for expressions, components and links, and a GUI layer with two displays.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/flow/flow.h"

namespace flowtest {

// The time Tick() reports; it moves when a test changes it.
inline uint32_t g_ms;
inline uint32_t Tick() { return g_ms; }
// Reports the flush as finished immediately, so LVGL doesn't wait on a display that draws nothing.
inline void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }

// One expression being written.
class Expr {
public:
    Expr& Const(uint16_t k) { return Op(kOpConst).U16(k); }
    Expr& Global(uint16_t g) { return Op(kOpGlobal).U16(g); }
    Expr& Local(uint8_t l) { return Op(kOpLocal).Byte(l); }
    Expr& Op(FlowOp op) { return Byte(op); }
    // A jump whose distance Land() fills in.
    Expr& Jump(FlowOp op)
    {
        Byte(op);
        // Remembers where the two-byte operand starts; the zero written there is a placeholder.
        holes.push_back(bytes.size());
        return U16(0);
    }
    // Closes the most recent open Jump, so nested jumps land innermost first. At least one must be
    // open.
    Expr& Land()
    {
        const size_t at = holes.back();
        holes.pop_back();
        // Measured from the byte after the operand: with the operand at 4 and the landing at 10,
        // the distance is 10 - 6 = 4.
        const int16_t off = int16_t(bytes.size() - (at + 2));
        bytes[at] = uint8_t(off & 0xFF);
        bytes[at + 1] = uint8_t(uint16_t(off) >> 8);
        return *this;
    }
    std::vector<uint8_t> bytes;

private:
    Expr& Byte(uint8_t b)
    {
        bytes.push_back(b);
        return *this;
    }
    Expr& U16(uint16_t v) { return Byte(uint8_t(v & 0xFF)).Byte(uint8_t(v >> 8)); }
    std::vector<size_t> holes;
};

class Program {
public:
    Program()
    {
        files.push_back("fixture.flow");
        // the flow's globals 0..10
        for (int i = 0; i < 11; ++i)
            globals.push_back(Flow_Int(0));
    }
    // Equal values aren't merged; each call adds a new constant.
    uint16_t K(const FlowValue& v)
    {
        constants.push_back(v);
        return uint16_t(constants.size() - 1);
    }
    uint16_t E(Expr e, uint16_t line = 0)
    {
        // e is the caller's copy, so the end marker doesn't show up in an Expr that is reused.
        e.Op(kOpEnd);
        // Recorded before the append, so it is the offset of this expression's first byte.
        exprs.push_back({uint32_t(code.size()), line, 0});
        code.insert(code.end(), e.bytes.begin(), e.bytes.end());
        return uint16_t(exprs.size() - 1);
    }
    uint16_t Int(int32_t v) { return E(Expr().Const(K(Flow_Int(v)))); }
    uint16_t Str(const char* s) { return E(Expr().Const(K(Flow_String(s)))); }
    uint16_t Glob(uint16_t g) { return E(Expr().Global(g)); }
    uint16_t Loc(uint8_t l) { return E(Expr().Local(l)); }

    // A new flow; components are added to the last one.
    int Flow(uint8_t nlocals = 0)
    {
        flows.push_back({});
        flows.back().nlocals = nlocals;
        return int(flows.size() - 1);
    }
    // Returns the component's index within its flow, for use in Link and AddOp.
    int Add(FlowKind kind, std::vector<uint16_t> props = {}, int32_t param = 0, int32_t slot = 0)
    {
        prop_store.push_back(std::move(props));
        FlowComponent c{};
        c.kind = kind;
        c.param = param;
        c.slot = slot;
        c.nprops = uint8_t(prop_store.back().size());
        c.props = prop_store.back().data();
        flows.back().comps.push_back(c);
        // Links and ops grow in step with comps, so one index serves all three.
        flows.back().links.emplace_back();
        flows.back().ops.emplace_back();
        return int(flows.back().comps.size() - 1);
    }
    void Link(int from, uint8_t output, int to, uint8_t input = 0)
    {
        flows.back().links[from].push_back({output, uint16_t(to), input});
    }
    void AddOp(int comp, FlowLvglOpCode op, std::vector<uint16_t> args)
    {
        prop_store.push_back(std::move(args));
        flows.back().ops[comp].push_back({op, uint8_t(prop_store.back().size()), prop_store.back().data()});
    }

    // Link and op pointers are set here, since their vectors may move while still growing. After
    // further additions, call it again: the earlier pointers may be stale.
    const FlowAssets* Build()
    {
        // Lets a repeated Build start over instead of listing the flows twice.
        defs.clear();
        for (FlowBuild& f : flows) {
            for (size_t i = 0; i < f.comps.size(); ++i) {
                f.comps[i].nlinks = uint8_t(f.links[i].size());
                f.comps[i].links = f.links[i].data();
                f.comps[i].nops = uint8_t(f.ops[i].size());
                f.comps[i].ops = f.ops[i].data();
            }
            defs.push_back({uint16_t(f.comps.size()), f.comps.data(), f.nlocals});
        }
        assets = {uint16_t(defs.size()), defs.data(),        uint32_t(code.size()),    code.data(),
                  uint16_t(exprs.size()), exprs.data(),      uint16_t(constants.size()), constants.data(),
                  uint16_t(globals.size()), globals.data(),  uint8_t(files.size()),    files.data()};
        return &assets;
    }

    // Public so that a test can set starting values or add globals before Build.
    std::vector<FlowValue> globals;

private:
    struct FlowBuild {
        std::vector<FlowComponent> comps;
        std::vector<std::vector<FlowLink>> links;
        std::vector<std::vector<FlowLvglOp>> ops;
        uint8_t nlocals = 0;
    };
    std::vector<uint8_t> code;
    std::vector<FlowExpr> exprs;
    std::vector<FlowValue> constants;
    // A deque, because push_back leaves existing elements in place and components keep pointers to
    // their property lists.
    std::deque<std::vector<uint16_t>> prop_store;
    std::deque<FlowBuild> flows;
    std::vector<FlowDef> defs;
    std::vector<const char*> files;
    FlowAssets assets{};
};

}  // namespace flowtest
