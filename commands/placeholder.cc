// Keeps the library non-empty until its first unit lands.
namespace commands {
void commands_placeholder() {}
}
