/* Execution blocks in thread-local storage. */
#include "pb/exec/pb_exec_encapsulate.h"
#include "pb/exec/pb_exec_encapsulate_private.h"
#include "pb/exec/pb_exec_list_private.h"

#include "pb/pb_private.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_unique_private.h"

extern "C" {

// Each thread has its own block, valid from the thread's start through this constant initializer,
// so the magic number checks hold without a setup call.
__thread pb___ExecBlock pb___exec_block = {PB___EXEC_BLOCK_MAGIC, PB_FALSE, PB___UNIQUE_INVALID, {nullptr, nullptr}, 0};

}

namespace {

// Holds the block of the thread that ran startup. Shutdown must run on that same thread, as it
// restores into the calling thread's block.
pb___ExecBlock savedStartupBlock;
bool pb___ExecEncapsulateInitialized = false;

// Saves the thread's block and puts a fresh one in its place. Calls may nest, since each caller
// brings its own storage.
void enter(pb___ExecBlock *saved)
{
    PB_ASSERT(pb___exec_block.magicNumber == 0xDEADBEEF);
    PB_ASSERT(saved != &pb___exec_block);
    *saved = pb___exec_block;
    pb___exec_block.encapsulated = PB_TRUE;
    pb___exec_block.processDomainToken = PB___UNIQUE_INVALID;
    pb___ExecListInitialize(&pb___exec_block.processQueue);
    pb___exec_block.cachedTimestamp = 0;
}

void leave(const pb___ExecBlock *saved)
{
    PB_ASSERT(pb___exec_block.magicNumber == 0xDEADBEEF);
    PB_ASSERT(pb___exec_block.encapsulated);
    // The fresh queue is finalized before the copy below overwrites it.
    pb___ExecListFinalize(&pb___exec_block.processQueue);
    pb___exec_block = *saved;
}

}  // namespace

extern "C" {

// Runs func at once on the calling thread, between enter and leave.
void pb___ExecEncapsulate(pb___ExecFunc func, void *argument)
{
    PB_ASSERT(func);
    pb___ExecBlock saved;
    enter(&saved);
    func(argument);
    leave(&saved);
}

PB_BOOL pb___ExecEncapsulated(void)
{
    PB_ASSERT(pb___exec_block.magicNumber == 0xDEADBEEF);
    return pb___exec_block.encapsulated;
}

void pb___ExecCheckEncapsulated(void) { PB_ASSERT(pb___ExecEncapsulated()); }

void pb___ExecEncapsulateStartup(void)
{
    PB_ASSERT(!pb___ExecEncapsulateInitialized);
    pb___ExecEncapsulateInitialized = true;
    enter(&savedStartupBlock);
}

void pb___ExecEncapsulateShutdown(void)
{
    PB_ASSERT(pb___ExecEncapsulateInitialized);
    leave(&savedStartupBlock);
    pb___ExecEncapsulateInitialized = false;
}

}  // extern "C"
