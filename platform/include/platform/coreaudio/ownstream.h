#pragma once
// The stream property that marks the program's own streams on the sound server: the audio
// hardware service never moves them when the default output changes, and the driver's system side
// never counts them among its sink's clients. A header of its own: the sound-server connection
// and the driver's system side share it without the audio hardware service.

namespace ca {

constexpr const char* kOwnStreamProperty = "application.kelvaro.own-stream";

} // namespace ca
