// Interim host: playback is not built yet.
int main() { return 0; }
