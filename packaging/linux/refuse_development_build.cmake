# Read by cpack (and by the install step) in the development build, which loads its page from a
# development server on 127.0.0.1:1421: such a build must never pass for the release.
message(FATAL_ERROR "This is the development build (preset dev, VELMOR_DEV_SERVER=ON): it loads "
  "its page from a development server on 127.0.0.1:1421 and is never packaged or installed. "
  "Make the package from the release build: cmake --preset release && "
  "cmake --build --preset release && (cd build/release && cpack -G DEB)")
