// Process entry: the server takes no command-line arguments.
int main() { return 0; }
