// A header of a library above the platform layer.
class ProbeUpper;
