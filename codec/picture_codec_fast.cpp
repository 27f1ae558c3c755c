// Block-at-a-time encoding from and decoding into a picture.
