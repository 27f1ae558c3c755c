// Encoding from a picture and decoding into one without the codec object.
#pragma once
