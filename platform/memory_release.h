#pragma once
// Hands memory that the allocator keeps for reuse back to the operating system. A screenshot
// needs tens of megabytes for a moment; without this the allocator would hold on to them
// between captures, and a memory monitor would show them as the program's own.
void release_free_memory();
