/* What the tool's sub-commands share: a writer that remembers whether it wrote an error (the
   sub-command's result) and the option reader (long options, unique prefixes, each once). */
#pragma once

#include <initializer_list>
#include <vector>

#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"

namespace zna_admin_tool {

class Messages {
public:
    explicit Messages(pbMessageSink *out) : out_(out) {}
    template <typename... Args>
    void normal(const char *format, Args... args)
    {
        write(PB_MESSAGE_LEVEL_NORMAL, format, args...);
    }
    template <typename... Args>
    void warning(const char *format, Args... args)
    {
        write(PB_MESSAGE_LEVEL_WARNING, format, args...);
    }
    template <typename... Args>
    void error(const char *format, Args... args)
    {
        write(PB_MESSAGE_LEVEL_ERROR, format, args...);
        failed_ = true;
    }
    /* An error-level report that is no failure of the sub-command. */
    template <typename... Args>
    void alarm(const char *format, Args... args)
    {
        write(PB_MESSAGE_LEVEL_ERROR, format, args...);
    }
    bool ok() const { return !failed_; }
    PB_BOOL result() const { return PB_BOOL_FROM(!failed_); }

private:
    /* A text without arguments is written as it is: the formatter wants a conversion. */
    template <typename... Args>
    void write(PB_INT level, const char *format, Args... args)
    {
        if constexpr (sizeof...(Args) == 0)
            pbMessageSinkWriteCstr(out_, level, nullptr, format, -1);
        else
            pbMessageSinkWriteFormatCstr(out_, level, nullptr, format, -1, args...);
    }

    pbMessageSink *out_;
    bool failed_ = false;
};

struct Option {
    const char *name;
    bool argument;
};

/* Each option's value (null for a switch or when not given) and whether it was given. */
class Options {
public:
    pbString *value(size_t id) const { return values_[id].get(); }
    bool given(size_t id) const { return given_[id]; }

    /* False after the parser's message; withRest adds the arguments not yet consumed. */
    bool read(pbVector *argv, Messages &messages, std::initializer_list<Option> options, bool withRest = false)
    {
        auto def = pb::adopt(pbOptDefCreate());
        PB_INT id = 0;
        for (const Option &option : options) {
            pbOptDefSetLongOptCstr(def.ptr(), option.name, -1, id);
            pbOptDefSetFlags(def.ptr(), id++, (option.argument ? PB_OPT_FLAG_ARGUMENT : 0) | PB_OPT_FLAG_ONCE);
        }
        values_.assign(options.size(), {});
        given_.assign(options.size(), false);
        auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
        while (pbOptSeqHasNext(seq.get())) {
            const PB_INT next = pbOptSeqNext(seq.get());
            if (next == PB_OPT_SEQ_NOTHING) continue;
            if (next < 0) {
                messages.error("%~s", pbOptSeqError(seq.get()));
                if (withRest) messages.error("argv: %~o", pbVectorObj(pbOptSeqRemainingArgv(seq.get())));
                return false;
            }
            given_[(size_t)next] = true;
            if (pbOptSeqHasArg(seq.get())) values_[(size_t)next] = pb::adopt(pbOptSeqArgString(seq.get()));
        }
        return true;
    }

private:
    std::vector<pb::Ref<pbString>> values_;
    std::vector<bool> given_;
};

}  // namespace zna_admin_tool
