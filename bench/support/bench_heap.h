/* Keeps the pages the heap frees within the process, so that every size of a benchmark that builds
   and frees megabytes a round is measured on a warm heap. glibc gives a large free top of the heap
   back and maps large blocks apart, and a page touched again after that costs a page fault: on a
   virtual machine about 90 us of CPU for 4 KiB, which at 10^5 items outweighs the code measured.
   Holds for the rest of the program once called. */
#pragma once

#include <malloc.h>

namespace znbench {

inline void keepHeapPages()
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's largest
}

}  // namespace znbench
