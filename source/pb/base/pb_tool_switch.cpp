/* Tool switches. */
#include "pb/base/pb_tool_switch.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Maps tool names to function pointers and runs the tool that the first item of an argument vector
// selects. Each pointer is boxed in a small object so that the dictionary can hold it, and a
// switch owns one reference to its dictionary. Changes go through makePrivate, which gives the
// caller a switch of its own before the dictionary is touched. pbToolSwitchRunTool walks the
// names, settles full names and prefixes, and calls the function with the remaining arguments.
struct pbToolSwitch {
    pbObj obj;
    pbDict *tools;  // name -> tool entry
};

extern "C" {

// Dictionary values are objects, so this wraps the function pointer in one. obj comes first, which
// lets pbToolSwitchRunTool cast the stored pbObj pointer back to this type.
typedef struct pb___ToolSwitchTool {
    pbObj obj;
    pbToolSwitchToolFunc func;
} pb___ToolSwitchTool;

}  // extern "C"

PB_SORT_DEFINE(pb, PB___TOOL_SWITCH_TOOL);
PB_OBJ_CREATE_DEFINE(toolCreateObj, pb___ToolSwitchTool, pb___sort_PB___TOOL_SWITCH_TOOL);

namespace {

// Gives up this switch's reference to the dictionary; a copy made by pbToolSwitchCreateFrom holds
// a reference of its own.
void switchFree(pbObj *obj)
{
    pbToolSwitch *ts = (pbToolSwitch *)obj;
    if (ts->tools) pbDictRelease(ts->tools);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_TOOL_SWITCH, pbToolSwitch, pbToolSwitch, switchFree, nullptr, nullptr);

namespace {

pbToolSwitch *makePrivate(pbToolSwitch **ts)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    return pb::makePrivate(ts, pbToolSwitchCreateFrom);
}

/* The tool names, one message: "<a, b, c>". */
void writeToolList(pbToolSwitch *ts, pbMessageSink *out)
{
    if (pbDictLength(ts->tools) == 0) return;
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "%~o", -1,
                                 pbVectorObj(pbToolSwitchToolsVector(ts)));
}

}  // namespace

extern "C" {

pbToolSwitch *pbToolSwitchCreate(void)
{
    pbToolSwitch *ts = pbToolSwitchCreateObj();
    ts->tools = pbDictCreate();
    return ts;
}

pbToolSwitch *pbToolSwitchCreateFrom(pbToolSwitch *ts)
{
    PB_ASSERT(ts);
    pbToolSwitch *copy = pbToolSwitchCreateObj();
    // Copy and original refer to the same dictionary afterwards, so a copy costs one reference
    // instead of a pass over the entries.
    copy->tools = pbDictRetain(ts->tools);
    return copy;
}

pbVector *pbToolSwitchToolsVector(pbToolSwitch *ts)
{
    PB_ASSERT(ts);
    return pbDictKeysVector(ts->tools);
}

PB_BOOL pbToolSwitchHasTool(pbToolSwitch *ts, pbString *tool)
{
    PB_ASSERT(ts);
    PB_ASSERT(tool);
    return pbDictHasStringKey(ts->tools, tool);
}

PB_BOOL pbToolSwitchHasToolCstr(pbToolSwitch *ts, const char *tool, PB_INT toolLength)
{
    PB_ASSERT(tool);
    auto name = pb::adopt(pbStringCreateFromCstr(tool, toolLength));
    return pbToolSwitchHasTool(ts, name.get());
}

PB_BOOL pbToolSwitchHasToolWcstr(pbToolSwitch *ts, const PB_CHAR *tool, PB_INT toolLength)
{
    PB_ASSERT(tool);
    auto name = pb::adopt(pbStringCreateFromWcstr(tool, toolLength));
    return pbToolSwitchHasTool(ts, name.get());
}

void pbToolSwitchSetTool(pbToolSwitch **ts, pbString *tool, pbToolSwitchToolFunc toolFunc)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    PB_ASSERT(tool);
    pb___ToolSwitchTool *entry = toolCreateObj();
    entry->func = toolFunc;
    // held drops the creation reference when the function ends; the entry lives on through the
    // dictionary's reference.
    auto held = pb::adopt(&entry->obj);
    pbDictSetStringKey(&makePrivate(ts)->tools, tool, held.get());
}

void pbToolSwitchSetToolCstr(pbToolSwitch **ts, const char *tool, PB_INT toolLength, pbToolSwitchToolFunc toolFunc)
{
    PB_ASSERT(tool);
    auto name = pb::adopt(pbStringCreateFromCstr(tool, toolLength));
    pbToolSwitchSetTool(ts, name.get(), toolFunc);
}

void pbToolSwitchSetToolWcstr(pbToolSwitch **ts, const PB_CHAR *tool, PB_INT toolLength, pbToolSwitchToolFunc toolFunc)
{
    PB_ASSERT(tool);
    auto name = pb::adopt(pbStringCreateFromWcstr(tool, toolLength));
    pbToolSwitchSetTool(ts, name.get(), toolFunc);
}

void pbToolSwitchDelTool(pbToolSwitch **ts, pbString *tool)
{
    PB_ASSERT(ts);
    PB_ASSERT(*ts);
    PB_ASSERT(tool);
    // Tested before makePrivate, so deleting an unknown name does not copy a shared switch.
    if (!pbDictHasStringKey((*ts)->tools, tool)) return;
    pbDictDelStringKey(&makePrivate(ts)->tools, tool);
}

void pbToolSwitchDelToolCstr(pbToolSwitch **ts, const char *tool, PB_INT toolLength)
{
    PB_ASSERT(tool);
    auto name = pb::adopt(pbStringCreateFromCstr(tool, toolLength));
    pbToolSwitchDelTool(ts, name.get());
}

void pbToolSwitchDelToolWcstr(pbToolSwitch **ts, const PB_CHAR *tool, PB_INT toolLength)
{
    PB_ASSERT(tool);
    auto name = pb::adopt(pbStringCreateFromWcstr(tool, toolLength));
    pbToolSwitchDelTool(ts, name.get());
}

PB_BOOL pbToolSwitchRunTool(pbToolSwitch *ts, pbVector *argv, pbMessageSink *out, pbSignal *argument)
{
    PB_ASSERT(ts);
    PB_ASSERT(argv);
    PB_ASSERT(out);
    if (pbVectorLength(argv) == 0) {
        pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "missing argument", -1);
        writeToolList(ts, out);
        return PB_FALSE;
    }

    // The tool gets the rest of a private copy; the caller's vector keeps its first item.
    auto rest = pb::adopt(pbVectorCreateFrom(argv));
    // pbVectorObjAt returns a retained item, so the name outlives its removal from rest. If it was
    // the sole item, the tool gets an empty vector, not null.
    auto first = pb::adopt(pbVectorObjAt(rest.get(), 0));
    auto name = pb::adopt(pbObjToString(first.get()));
    pbVectorDelAt(rest.ptr(), 0);

    pb::Ref<pbObj> selected, candidate;
    bool ambiguous = false;
    const PB_INT count = pbDictLength(ts->tools);
    // An exact match ends the loop at once and beats prefixes. With the tools "list", "load" and
    // "log", "li" leaves "list" as candidate, "lo" is ambiguous, and "log" is selected outright.
    for (PB_INT i = 0; i < count && !selected; i++) {
        auto toolName = pb::adopt(pbStringFrom(pbDictKeyAt(ts->tools, i)));
        if (pbStringEquals(toolName.get(), name.get())) {
            selected = pb::adopt(pbDictValueAt(ts->tools, i));
        } else if (pbStringBeginsWith(toolName.get(), name.get())) {
            if (!candidate && !ambiguous) {
                candidate = pb::adopt(pbDictValueAt(ts->tools, i));
            } else {
                // The second prefix match discards the candidate, and ambiguous stops a third from
                // becoming one. The loop still goes on, because an exact name may follow.
                candidate = nullptr;
                ambiguous = true;
            }
        }
    }
    // The candidate counts only when no exact name was found; after an ambiguity it is null, so
    // the error branch follows.
    if (!selected) selected = std::move(candidate);
    if (!selected) {
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr,
                                     ambiguous ? "%s: ambiguous" : "%s: invalid argument", -1, name.get());
        writeToolList(ts, out);
        return PB_FALSE;
    }

    pbToolSwitchToolFunc func = ((pb___ToolSwitchTool *)selected.get())->func;
    if (!func) return PB_TRUE;
    return func(rest.get(), out, argument);
}

}  // extern "C"
