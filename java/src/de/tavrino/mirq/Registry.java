package de.tavrino.mirq;

/**
 * Writes registry values below an existing key, created when missing. The roots are numbered
 * 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 4 HKEY_USERS,
 * 8 HKEY_CURRENT_CONFIG; results are 0 or the Win32 error negated (-2 a missing key, -5 access
 * denied, -87 a bad argument or root code). A null value name is the key's default value.
 */
public final class Registry {
    static {
        System.loadLibrary("zel");
    }

    private Registry() {}

    /** Writes the REG_DWORD value. */
    public static native int nativeSetSubKeyValueInt(int root, String key, String valueName, int value);

    /** Writes the REG_SZ value (the text and its terminating NUL). */
    public static native int nativeSetSubKeyValueString(int root, String key, String valueName, String value);
}
