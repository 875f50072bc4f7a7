// Compiled only to make the precompiled header the small programs share.
int main() { return 0; }
