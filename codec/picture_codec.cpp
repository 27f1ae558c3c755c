// Encoding straight from a picture and decoding straight into one.
