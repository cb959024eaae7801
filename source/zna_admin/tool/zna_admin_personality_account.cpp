/* The tool's "user" and "ssh" sub-commands: the account and SSH functions called directly, each
   outcome a message; the result is false exactly when one of them was an error. */
#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/misc/zna_admin_ssh.h"
#include "zna_admin/misc/zna_admin_user.h"
#include "zna_admin/misc/zna_admin_user_private.h"
#include "zna_admin/service/zna_admin_service.h"
#include "zna_admin/tool/zna_admin_personality_private.h"
#include "zna_admin/tool/zna_admin_personality_tool_private.h"

namespace {

// Ids under which the parser reports the options. readUserOptions takes an id outside this list,
// PB_OPT_SEQ_NOTHING apart, for a parse error.
enum : PB_INT { kUsername, kPassword, kEnable, kDisable };

// A null username or password means the option was not given. The two switches are independent, so
// both can be true at once.
struct ToolUserOptions {
    pb::Ref<pbString> username, password;
    bool enable = false, disable = false;
};

// Returns false after writing the parser's message; options may then be partly filled, and the
// caller returns without using them.
bool readUserOptions(pbVector *argv, zna_admin_tool::Messages &messages, ToolUserOptions *options)
{
    auto def = pb::adopt(pbOptDefCreate());
    pbOptDefSetLongOptCstr(def.ptr(), "username", -1, kUsername);
    pbOptDefSetLongOptCstr(def.ptr(), "password", -1, kPassword);
    pbOptDefSetLongOptCstr(def.ptr(), "enable", -1, kEnable);
    pbOptDefSetLongOptCstr(def.ptr(), "disable", -1, kDisable);
    // The first two options take a value and the last two are plain switches. ONCE makes the
    // parser refuse a second use of the same option.
    for (PB_INT id : {kUsername, kPassword}) pbOptDefSetFlags(def.ptr(), id, PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE);
    for (PB_INT id : {kEnable, kDisable}) pbOptDefSetFlags(def.ptr(), id, PB_OPT_FLAG_ONCE);
    auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        // This step brought no option, so there is nothing to store and the loop asks for the next
        // one.
        if (id == PB_OPT_SEQ_NOTHING) continue;
        switch (id) {
            case kUsername:
                options->username = pb::adopt(pbOptSeqArgString(seq.get()));
                break;
            case kPassword:
                options->password = pb::adopt(pbOptSeqArgString(seq.get()));
                break;
            case kEnable:
                options->enable = true;
                break;
            case kDisable:
                options->disable = true;
                break;
            default:
                messages.error("%~s", pbOptSeqError(seq.get()));
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

// Writes the current state, then applies the password, enable and disable in that order. A failed
// step does not stop the later ones; its error is remembered by messages and turns the final
// result false.
PB_BOOL znaAdmin___ModulePersonalityUser(pbVector *argv, pbMessageSink *out, pbSignal *)
{
    zna_admin_tool::Messages messages(out);
    ToolUserOptions options;
    if (!readUserOptions(argv, messages, &options)) return PB_FALSE;
    pbString *user = options.username.get();
    if (!user) {
        messages.error("--username has to be specified!");
        return PB_FALSE;
    }
    // A negative state means that the user was not found. The state is read before any change, so
    // the message shows what the account was before this call.
    const PB_INT state = znaAdminUserState(user);
    if (state < 0)
        messages.error("user %s cannot be found!", user);
    else
        messages.normal("user %s is currently in state: %~s", user, znaAdminUserStateToString(state));
    // The password is tested first so that an unusable one gets its own message, and the setter is
    // called just for one that passed.
    if (options.password) {
        if (!znaAdmin___UserPasswordOk(options.password.get()))
            messages.error("password for user %s not set: it is empty or holds NUL, CR, LF or no Unicode text!", user);
        else if (znaAdminSetUserPassword(user, options.password.get()))
            messages.normal("password for user %s has been set", user);
        else
            messages.error("password for user %s could not be set!", user);
    }
    if (options.enable) {
        if (znaAdminSetUserState(user, PB_TRUE))
            messages.normal("user %s has been enabled", user);
        else
            messages.error("could not enable user %s!", user);
    }
    // Runs after the enable step, so with both switches given and both calls succeeding the
    // account ends up disabled.
    if (options.disable) {
        if (znaAdminSetUserState(user, PB_FALSE))
            messages.normal("user %s has been disabled", user);
        else
            messages.error("could not disable user %s!", user);
    }
    return PB_BOOL_FROM(messages.ok());
}

// Takes no options: argv is ignored. The service state is written as its plain number, not as
// text.
PB_BOOL znaAdmin___ModulePersonalitySsh(pbVector *, pbMessageSink *out, pbSignal *)
{
    zna_admin_tool::Messages messages(out);
    messages.normal("SSH state: %i", znaAdminServiceStateCstr("ssh", -1));
    auto config = pb::adopt(znaAdminSshdConfig());
    if (!config) {
        messages.error("could not read ssh config!");
        return PB_FALSE;
    }
    // Lists the configured addresses with their index, counted from 0.
    for (PB_INT i = 0; i < znaAdminSshConfigAddressesLength(config.get()); i++) {
        auto address = pb::adopt(znaAdminSshConfigAddressAt(config.get(), i));
        messages.normal("%i -> %~s", i, znaAdminSshAddressToConfig(address.get()));
    }
    znaAdminSetSshdConfig(config.get());
    return PB_TRUE;
}

}  // extern "C"
