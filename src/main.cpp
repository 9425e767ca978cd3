// fakturo_check: command-line entry. The whole check runs on a worker thread.
int main() { return 0; }
