// A small stack machine over the program's bytecode.
#include "common/formats/le_bytes.h"
#include "platform/flow/flow_eval.h"

#include <cstdio>
#include <cstring>

namespace {

// Expressions are evaluated by pushing constants, variables and the component's input, then
// letting each operator replace its operands with its result. Unknown op codes, operands of the
// wrong type, and jumps or operands outside the code block end the run with false instead of a
// value. The same truth and sameness rules serve the operators here and callers outside. A
// separate check recognises expressions that name a variable, so that they can be written as well
// as read. The depth below is the most values one expression may hold at once.
constexpr int kStack = 12;

// The low byte comes first, and the cast restores the sign: bytes FE FF give 0xFFFE, which is -2,
// a backward jump.
int16_t S16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
bool IsNumber(const FlowValue& v) { return v.type == kFlowInt || v.type == kFlowBool; }

// The text form of a value joined by string +.
void Text(const FlowValue& v, char* out, size_t size)
{
    // Booleans print as 0 or 1, and values that are neither text nor number join as empty text, so
    // "a" + true gives "a1".
    if (v.type == kFlowString)
        std::snprintf(out, size, "%s", v.s);
    else if (IsNumber(v))
        std::snprintf(out, size, "%ld", static_cast<long>(v.i));
    else
        out[0] = 0;
}

// The return value tells whether the operands can be compared at all; the answer itself goes to
// *r. Two strings order by byte value and numbers by size, with booleans as 0 and 1. Other pairs,
// such as a string with an integer, allow == and != but have no order, so < on them fails the
// whole expression.
bool Compare(uint8_t op, const FlowValue& a, const FlowValue& b, bool* r)
{
    int c;
    if (a.type == kFlowString && b.type == kFlowString)
        c = std::strcmp(a.s, b.s);
    else if (IsNumber(a) && IsNumber(b))
        c = a.i < b.i ? -1 : a.i > b.i;
    else if (op == kOpEq || op == kOpNe)
        c = FlowEval_Same(a, b) ? 0 : 1;
    else
        return false;
    switch (op) {
    case kOpEq: *r = c == 0; break;
    case kOpNe: *r = c != 0; break;
    case kOpLt: *r = c < 0; break;
    case kOpGt: *r = c > 0; break;
    case kOpGe: *r = c >= 0; break;
    default: *r = c <= 0; break;
    }
    return true;
}

}  // namespace

// An empty string is false but "0" is true, since text is not parsed. An array is true even with
// no elements, and a value of type none is false.
bool FlowEval_Truth(const FlowValue& v)
{
    switch (v.type) {
    case kFlowBool:
    case kFlowInt: return v.i != 0;
    case kFlowString: return v.s[0] != 0;
    case kFlowObject: return v.obj != nullptr;
    case kFlowArray:
    case kFlowEvent: return true;
    default: return false;
    }
}

// Stricter than the == operator for numbers: true and 1 differ here because their types differ,
// while Compare looks at the number alone. Arrays are the same when they share storage and length;
// their elements are not compared.
bool FlowEval_Same(const FlowValue& a, const FlowValue& b)
{
    if (IsNumber(a) && IsNumber(b))
        return a.i == b.i && a.type == b.type;
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case kFlowString: return std::strcmp(a.s, b.s) == 0;
    case kFlowArray: return a.items == b.items && a.i == b.i;
    case kFlowObject: return a.obj == b.obj;
    case kFlowEvent: return std::memcmp(&a.ev, &b.ev, sizeof a.ev) == 0;
    default: return true;
    }
}

// An expression is assignable when its code is a single variable load followed directly by the end
// code. Anything longer, such as x + 1, returns false and leaves *out untouched.
bool FlowEval_Target(const FlowAssets* assets, uint16_t expr, FlowTarget* out)
{
    if (expr >= assets->nexprs)
        return false;
    const uint32_t at = assets->exprs[expr].code;
    // Three bytes are the shortest assignable form: op, one-byte local index, end. The global form
    // has a two-byte index and so checks for a fourth byte itself.
    if (at + 3 > assets->ncode)
        return false;
    const uint8_t* p = assets->code + at;
    if (p[0] == kOpGlobal && at + 4 <= assets->ncode && p[3] == kOpEnd) {
        *out = {true, LeBytes_Get16(p + 1)};
        return true;
    }
    if (p[0] == kOpLocal && p[2] == kOpEnd) {
        *out = {false, p[1]};
        return true;
    }
    return false;
}

// Writes *out only on success, so after a false return the caller's value is unchanged.
bool FlowEval_Run(const FlowEvalContext& ctx, uint16_t expr, FlowValue* out)
{
    const FlowAssets* a = ctx.assets;
    if (!a || expr >= a->nexprs)
        return false;
    // Because this stack is shared, a native variable getter called from here must not evaluate
    // another expression: that would overwrite the values still in use.
    static FlowValue st[kStack];  // one evaluation at a time: all run with the GUI lock held
    int sp = 0;
    uint32_t pc = a->exprs[expr].code;
    const uint32_t end = a->ncode;
    auto need = [&](uint32_t n) { return pc + n <= end; };
    while (need(1)) {
        const uint8_t op = a->code[pc++];
        switch (op) {
        case kOpEnd:
            // Exactly one value must remain; an empty stack or leftovers mean malformed code.
            if (sp != 1)
                return false;
            *out = st[0];
            return true;
        case kOpConst: {
            if (!need(2) || sp >= kStack)
                return false;
            const uint16_t k = LeBytes_Get16(a->code + pc);
            pc += 2;
            if (k >= a->nconstants)
                return false;
            st[sp++] = a->constants[k];
            break;
        }
        case kOpGlobal: {
            if (!need(2) || sp >= kStack)
                return false;
            const uint16_t g = LeBytes_Get16(a->code + pc);
            pc += 2;
            if (g < ctx.nglobals) {
                st[sp++] = ctx.globals[g];
            } else {
                // Indexes past the flow's own globals belong to native variables. The slot is
                // cleared first, so a getter that leaves the type at none is recognised as having
                // supplied nothing.
                if (!ctx.var_get)
                    return false;
                st[sp] = FlowValue{};
                ctx.var_get(FlowEval_NativeId(ctx.nglobals, g), &st[sp]);
                if (st[sp].type == kFlowNone)
                    return false;
                ++sp;
            }
            break;
        }
        case kOpLocal: {
            if (!need(1) || sp >= kStack)
                return false;
            const uint8_t l = a->code[pc++];
            if (l >= ctx.nlocals)
                return false;
            st[sp++] = ctx.locals[l];
            break;
        }
        case kOpInput:
            if (sp >= kStack)
                return false;
            // With no input, a none value is pushed: it tests as false, but arithmetic on it fails
            // unless it is joined to a string.
            st[sp++] = ctx.input ? *ctx.input : FlowValue{};
            break;
        case kOpAdd:
        case kOpSub:
        case kOpMul: {
            if (sp < 2)
                return false;
            FlowValue& x = st[sp - 2];
            const FlowValue& y = st[sp - 1];
            if (op == kOpAdd && (x.type == kFlowString || y.type == kFlowString)) {
                // Both texts are copied out first because x is also the destination. The joined
                // result is cut to kFlowStringMax: 60 + 60 bytes keep the first 95.
                char l[kFlowStringMax + 1], r[kFlowStringMax + 1];
                Text(x, l, sizeof l);
                Text(y, r, sizeof r);
                x = FlowValue{};
                x.type = kFlowString;
                std::snprintf(x.s, sizeof x.s, "%s%s", l, r);
            } else if (IsNumber(x) && IsNumber(y)) {
                const int32_t v = op == kOpAdd ? x.i + y.i : op == kOpSub ? x.i - y.i : x.i * y.i;
                x = Flow_Int(v);
            } else {
                return false;
            }
            --sp;
            break;
        }
        case kOpEq: case kOpNe: case kOpLt: case kOpGt: case kOpGe: case kOpLe: {
            if (sp < 2)
                return false;
            bool r;
            if (!Compare(op, st[sp - 2], st[sp - 1], &r))
                return false;
            st[sp - 2] = Flow_Bool(r);
            --sp;
            break;
        }
        case kOpNot:
            if (sp < 1)
                return false;
            st[sp - 1] = Flow_Bool(!FlowEval_Truth(st[sp - 1]));
            break;
        case kOpNeg:
            if (sp < 1 || !IsNumber(st[sp - 1]))
                return false;
            st[sp - 1] = Flow_Int(-st[sp - 1].i);
            break;
        case kOpToBool:
            if (sp < 1)
                return false;
            st[sp - 1] = Flow_Bool(FlowEval_Truth(st[sp - 1]));
            break;
        case kOpAndJump:
        case kOpOrJump:
        case kOpJumpIfFalse:
        case kOpJump: {
            if (!need(2))
                return false;
            const int16_t off = S16(a->code + pc);
            pc += 2;
            bool jump = true;
            if (op != kOpJump) {
                if (sp < 1)
                    return false;
                const bool t = FlowEval_Truth(st[sp - 1]);
                jump = op == kOpOrJump ? t : !t;
                // For a && b, a false left side stays as the result and b is skipped; a true one
                // is popped so that b takes its place. Either way one value is left.
                if (op == kOpJumpIfFalse || !jump)
                    --sp;
            }
            if (jump) {
                // The offset counts from the byte after the operand: with the operand at 20 and
                // 21, an offset of 5 lands on 27. The end of the block itself is refused, as no op
                // can be read there.
                const int64_t to = int64_t(pc) + off;
                if (to < 0 || to >= int64_t(end))
                    return false;
                pc = uint32_t(to);
            }
            break;
        }
        case kOpIndex: {
            if (sp < 2)
                return false;
            const FlowValue& arr = st[sp - 2];
            const FlowValue& ix = st[sp - 1];
            // An array of length 3 accepts indexes 0 to 2; a boolean index counts as 0 or 1.
            if (arr.type != kFlowArray || !IsNumber(ix) || ix.i < 0 || ix.i >= arr.i)
                return false;
            st[sp - 2] = arr.items[ix.i];
            --sp;
            break;
        }
        case kOpEventKey:
        case kOpEventGesture:
        case kOpEventTarget: {
            if (sp < 1 || st[sp - 1].type != kFlowEvent)
                return false;
            // Copied because the result overwrites the slot that holds the event.
            const FlowEvent e = st[sp - 1].ev;
            if (op == kOpEventTarget) {
                st[sp - 1] = FlowValue{};
                st[sp - 1].type = kFlowObject;
                st[sp - 1].obj = e.target;
            } else {
                st[sp - 1] = Flow_Int(int32_t(op == kOpEventKey ? e.key : e.gesture));
            }
            break;
        }
        default:
            return false;
        }
    }
    // The code block ran out before an end code, so no result counts as finished.
    return false;
}
