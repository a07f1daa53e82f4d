// send_escape: presses Escape for 200 ms through the system's input queue, as a user would. Used by
// the end-to-end test of the Windows build; exit code 0 when both key events were accepted.
#include <windows.h>

int main() {
    INPUT press{};
    press.type = INPUT_KEYBOARD;
    press.ki.wVk = VK_ESCAPE;
    INPUT release = press;
    release.ki.dwFlags = KEYEVENTF_KEYUP;
    const UINT down = SendInput(1, &press, sizeof(INPUT));
    Sleep(200);
    const UINT up = SendInput(1, &release, sizeof(INPUT));
    return down == 1 && up == 1 ? 0 : 1;
}
