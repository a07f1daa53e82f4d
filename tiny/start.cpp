// The size build's entry point: the process starts here, with no C runtime before it.
#include <windows.h>

#include "host/player_main.h"

namespace {

using KeyStateFunction = SHORT(WINAPI*)(int);

SHORT WINAPI NoKeyState(int) { return 0; }

}  // namespace

// The import slot the Escape check calls through. The program binds its one function from USER32 at
// start instead of importing it, so that its import table names KERNEL32 and WINMM only; without
// USER32 the key reads as never pressed, and Ctrl+C still ends the program.
#ifdef _WIN64
KeyStateFunction keyStateSlot asm("__imp_GetAsyncKeyState") = NoKeyState;
#else
KeyStateFunction keyStateSlot asm("__imp__GetAsyncKeyState@4") = NoKeyState;
#endif

// Windows enters with the stack aligned to 4 bytes on 32-bit x86; SSE spills want 16.
extern "C" __attribute__((force_align_arg_pointer)) void TinyStart() {
    if (HMODULE user = LoadLibraryA("USER32.DLL")) {
        if (FARPROC found = GetProcAddress(user, "GetAsyncKeyState")) {
            keyStateSlot = reinterpret_cast<KeyStateFunction>(reinterpret_cast<void*>(found));
        }
    }
    PlayEmbeddedSong();
}
