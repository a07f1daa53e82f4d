#include "tools/xmplay/keys.h"

namespace {

constexpr unsigned char ESCAPE_BYTE = 0x1b;
constexpr int MUTE_KEYS = 10;  // 1-9 and 0: channels 1 to 10
constexpr uint32_t LAST_ASCII = 0x7f;

KeyPress Press(Key key) {
    KeyPress press;
    press.key = key;
    return press;
}

KeyPress RowPress(Key key, int32_t rows) {
    KeyPress press = Press(key);
    press.rows = rows;
    return press;
}

}  // namespace

KeyPress DecodeKey(const unsigned char* bytes, int count) {
    if (count <= 0) return {};
    if (bytes[0] == ESCAPE_BYTE) {
        if (count == 1) return Press(Key::Quit);
        // Cursor keys: ESC [ C / ESC O C (right), D (left), A (up), B (down); with shift ESC [ 1 ; 2 C.
        if (count >= 3 && (bytes[1] == '[' || bytes[1] == 'O')) {
            const bool shifted = count >= 6 && bytes[count - 3] == ';' && bytes[count - 2] == '2';
            switch (bytes[count - 1]) {
                case 'C': return Press(shifted ? Key::NextOrder : Key::SeekForward);
                case 'D': return Press(shifted ? Key::PreviousOrder : Key::SeekBack);
                case 'A': return Press(Key::NextOrder);
                case 'B': return Press(Key::PreviousOrder);
                default: break;
            }
        }
        return {};
    }
    switch (bytes[0]) {
        case 'q': case 'Q': return Press(Key::Quit);
        case ' ': return Press(Key::Pause);
        case 'n': case 'N': return Press(Key::NextFile);
        case 'p': case 'P': return Press(Key::PreviousFile);
        case 'l': case 'L': return Press(Key::Loop);
        case 'v': case 'V': return Press(Key::PatternView);
        case '+': case '=': return Press(Key::VolumeUp);
        case '-': case '_': return Press(Key::VolumeDown);
        case ',': return RowPress(Key::PreviousRows, 1);
        case '.': return RowPress(Key::NextRows, 1);
        case '<': return RowPress(Key::PreviousRows, ROW_KEY_BIG_STEP);
        case '>': return RowPress(Key::NextRows, ROW_KEY_BIG_STEP);
        default: break;
    }
    if (bytes[0] >= '0' && bytes[0] <= '9') {
        KeyPress press = Press(Key::Mute);
        press.channel = bytes[0] == '0' ? MUTE_KEYS - 1 : bytes[0] - '1';
        return press;
    }
    return {};
}

KeyPress DecodeConsoleKey(uint16_t virtualKey, uint32_t character, bool shifted) {
    // The cursor keys type no character; Escape is taken by its key, whatever character a keyboard
    // layout gives it.
    if (virtualKey == CONSOLE_KEY_LEFT) return Press(shifted ? Key::PreviousOrder : Key::SeekBack);
    if (virtualKey == CONSOLE_KEY_RIGHT) return Press(shifted ? Key::NextOrder : Key::SeekForward);
    if (virtualKey == CONSOLE_KEY_UP) return Press(Key::NextOrder);
    if (virtualKey == CONSOLE_KEY_DOWN) return Press(Key::PreviousOrder);
    if (virtualKey == CONSOLE_KEY_ESCAPE) return Press(Key::Quit);
    // Every other key by what it types, as on a terminal; an Escape character typed by some other
    // key is not the Escape key.
    if (character == 0 || character == ESCAPE_BYTE || character > LAST_ASCII) return {};
    const unsigned char byte = static_cast<unsigned char>(character);
    return DecodeKey(&byte, 1);
}
