package de.tavrino.zel.ext;

/**
 * Plain access to the Windows registry. Every method opens what it needs with full access,
 * does one thing and answers 0 (or the value read) on success, else the Win32 error negated
 * (-2 a missing key or value, -5 access denied, -87 a bad argument, -234 data longer than the
 * 255 bytes a read takes).
 *
 * <p>Root codes: {@link #createKey} and {@link #deleteKey} number the roots 0 HKEY_CLASSES_ROOT,
 * 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS, 4 HKEY_CURRENT_CONFIG; every other
 * method numbers them 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE,
 * 4 HKEY_USERS, 8 HKEY_CURRENT_CONFIG, and answers -3 for code 3. Any other code answers -87.
 * Key paths use backslashes ("SOFTWARE\\tavrino"); a null value name is the key's default value.
 * Any thread may call these methods.
 */
public final class Registry {
    static {
        System.loadLibrary("zel");
    }

    private Registry() {}

    /** Creates the key (and the missing keys above it). */
    public static native int createKey(int root, String key);

    /** Deletes a key that has no subkeys. */
    public static native int deleteKey(int root, String key);

    /** 0 when the key can be opened with full access. */
    public static native int isKeyAccessible(int root, String key);

    /** 0 when the value can be read. */
    public static native int isSubKeyAccessible(int root, String key, String valueName);

    /** The value's type (1 REG_SZ, 3 REG_BINARY, 4 REG_DWORD ...), or the negated error. */
    public static native int getReturnType(int root, String key, String valueName);

    /** The value's first four bytes as an int; a negative value cannot be told from an error. */
    public static native int getSubKeyValueInt(int root, String key, String valueName);

    /** The value's data as text, or null when the key or the value cannot be read. */
    public static native String getSubKeyValueString(int root, String key, String valueName);

    /** Creates the key and the value: REG_DWORD 0 when asString is 0, else an empty REG_SZ. */
    public static native int createKeyValue(int root, String key, String valueName, int asString);

    /**
     * Rewrites an existing value in its own type: a REG_DWORD gets intValue, any other value
     * becomes the REG_SZ stringValue. A missing value is not created.
     */
    public static native int nativeSetSubKeyValue(int root, String key, String valueName, int intValue,
            String stringValue);

    /** Deletes the value. */
    public static native int deleteKeyValue(int root, String key, String valueName);
}
