// Keeps the library non-empty until its first unit lands.
namespace lumaset {
void lumaset_core_placeholder() {}
}
